#include "text_sheet_file_change_listener.h"
