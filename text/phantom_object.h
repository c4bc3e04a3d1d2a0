#pragma once
// PhantomObject: rendered content (an HTML block) that a phantom places into a view's text. The
// rendering subsystem implements it; the text model owns the objects of its phantoms and asks
// them for their size, the text view for controls that show them.

class control;

struct phantom_size {
    double width = 0.0;
    double height = 0.0;
};

class PhantomObject {
public:
    virtual ~PhantomObject() = default;
    // The object's extent when `available_width` is what the row offers.
    virtual phantom_size size_for_width(double available_width) = 0;
    // A new control showing the object; the caller takes the reference. Null for objects that
    // are only measured.
    virtual control* create_control() { return nullptr; }
    // Takes up the view's current style; true when it changed (controls made before keep the old
    // one).
    virtual bool refresh_style() { return false; }

    phantom_size size(double available_width) { return size_for_width(available_width); }
};
