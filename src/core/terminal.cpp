#include "core/terminal.h"

bool StandardOutputGeneral = false;
