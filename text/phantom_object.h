#pragma once
// PhantomObject: rendered content (an HTML block) that a phantom places into a view's text. The
// rendering subsystem implements it; the text model owns the objects of its phantoms and uses
// only their destruction and their size.

struct phantom_size {
    double width = 0.0;
    double height = 0.0;
};

class PhantomObject {
public:
    virtual ~PhantomObject() = default;
    // The object's extent when `available_width` is what the row offers.
    virtual phantom_size size(double available_width) = 0;
};
