#pragma once
// theme: a loaded theme, shared by reference among all the controls it styles. This is its least
// form, the seam the control tree calls: applying a theme's rules to a control. Reading theme
// files and matching their rules grow it; until then a theme has no rules and styles nothing.
// UI thread only.

#include "ref_counted.h"
#include "substring.h"

class control;

class theme : public ref_counted {
public:
    // Applies the rules that match the control: every rule when the class string holds a blank,
    // else the rules of exactly that class. `animate` lets animated rule values animate.
    virtual void apply_rules(control& target, substring class_string, bool animate);
};
