"""The ESC/P byte stream of a label job, built from the label layout itself
(set-up, heading, free space, rule, tab stops, rows of five names), so the
end-to-end tests can compare what the program printed byte for byte."""

ESC = b"\x1b"
CRLF = b"\r\n"


def number_text(n):
    return (b"-" if n < 0 else b" ") + str(abs(n)).encode() + b" "


def label_stream(names, label_name, free_bytes):
    assert len(label_name) == 15
    out = b""
    labels = [names[i:i + 65] for i in range(0, len(names), 65)] or [[]]
    for number, chunk in enumerate(labels, start=1):
        out += ESC + b"@" + ESC + b"0" + ESC + b"C\x0c" + ESC + b"l\x02" + ESC + b"Q\x41" + ESC + b"G"
        if number > 1:
            out += b"PAGE" + number_text(number) + b"0F "
        out += ESC + b"W1" + ESC + b"M" + label_name.encode("cp437") + ESC + b"W0" + ESC + b"H"
        out += ESC + b"\x0f" + ESC + b"S1" + ESC + b"A\x06"
        out += (b"    FREE :" + number_text(free_bytes) if number == 1 else b"") + CRLF
        out += b"-" * 68 + CRLF
        out += ESC + b"D\x0e\x1c\x2a\x38\x00"
        for row in range(0, len(chunk), 5):
            five = chunk[row:row + 5]
            five += [""] * (5 - len(five))
            out += b"\t".join(n.encode("cp437") for n in five) + CRLF
        out += CRLF * 3 if number < len(labels) else b"\x0c"
    return out


def formatted(name):
    """The 12-character form: name part to 8, a point, extension to 3."""
    base, _, ext = name.partition(".")
    return base.ljust(8) + "." + ext.ljust(3)
