#include "theme.h"

void theme::apply_rules(control&, substring, bool) {}
