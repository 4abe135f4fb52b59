#!/bin/sh
# Labels every diskette image of a folder onto sheets of Avery 5159 labels in
# one PDF, each label named after its volume label (else the image's name).
#   sh label-collection.sh ~/disks labels.pdf
set -eu
folder=${1:?usage: label-collection.sh FOLDER [OUT.pdf]}
out=${2:-labels.pdf}
quentaro-label --printer "pdf:$out" --sheet "Avery 5159" "$folder"/*
