#include "platform/drive_source.h"
