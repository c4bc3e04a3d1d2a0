#pragma once
// progress_bar_control: a themed bar with a themed gauge child ("progress_gauge_control") whose
// width follows a fraction in [0, 1]; it can follow a pair of counters (done, total). UI thread
// only.

#include <cstdint>
#include <memory>
#include <utility>

#include "fun_listener.h"
#include "themed_control.h"

class progress_bar_control : public themed_control {
public:
    static const class_info* record();

    progress_bar_control();
    ~progress_bar_control() override;

    // Clamped to [0, 1]; NaN gives 0. A change asks for layout.
    void set_progress(float f);
    float progress() const { return m_progress; }
    // Follows done / total from now on, at once; a total of 0 shows full for a positive done and
    // empty for none. Replaces an older binding.
    void bind_progress(stream_source<std::pair<uint64_t, uint64_t>>* source);

    themed_control* gauge() const { return m_gauge.get(); }

    // ---- control ----
    const class_info* get_class_info() const override;
    void layout() override;
    size_constraints get_size_constraints() override;

private:
    float m_progress = 0;
    std::unique_ptr<fun_listener<std::pair<uint64_t, uint64_t>>> m_binding;
    SP<themed_control> m_gauge;
};
