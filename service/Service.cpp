#include "QelService.h"

namespace qelsvc {

Service::Service() : m_model(std::make_unique<Model>()) {}

Service& Service::Instance() {
    static Service* service = new Service();  // lives until the process ends
    return *service;
}

FixtureError Service::Load(std::string_view fixture) {
    auto fresh = std::make_unique<Model>();
    FixtureError error = LoadFixture(*fresh, fixture);
    if (!error) m_model = std::move(fresh);
    return error;
}

void Service::Reset() {
    m_model = std::make_unique<Model>();
    m_commands.Reset();
    m_controls.Reset();
}

} // namespace qelsvc
