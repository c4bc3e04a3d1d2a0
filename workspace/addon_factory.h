#pragma once
// addon_factory: what makes a window's add-ons. lumarin_text_addon_factory is made once by the
// application loader and shared by every window; it holds what the add-ons are built with.
//
// UI thread only.

#include <memory>
#include <vector>

#include "app_addon.h"

class app_window;
class resource_loader;
class settings_loader;
class text_control_environment;

class addon_factory {
public:
    virtual ~addon_factory() = default;
    // The window's add-ons, owned by the window from then on, in the order it walks them.
    virtual std::vector<std::unique_ptr<app_addon>> create_addons(app_window& window) = 0;
};

class lumarin_text_addon_factory final : public addon_factory {
public:
    // All three must outlive the factory.
    lumarin_text_addon_factory(resource_loader& resources, text_control_environment& environment,
                               settings_loader& settings)
        : m_resources(resources), m_environment(environment), m_settings(settings) {}

    // In this order: find, build, index, goto anything (those that exist).
    std::vector<std::unique_ptr<app_addon>> create_addons(app_window& window) override;

    resource_loader& resources() const { return m_resources; }
    // The buffer and sheet context that windows build text sheets and panels with.
    text_control_environment& environment() const { return m_environment; }
    settings_loader& settings() const { return m_settings; }

private:
    resource_loader& m_resources;
    text_control_environment& m_environment;
    settings_loader& m_settings;
};
