// The reference namespace service as tests and tools see it: the one
// service state of the process (model, command engine, test controls),
// and the registration of the service's classes in the registry.
//
// A test process links libqelservice.so and reaches the state below; when
// the library under test creates the service's objects through COM, the
// platform loads this same shared object, so both sides see one state.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/CommandEngine.h"
#include "model/Fixture.h"
#include "model/NamespaceModel.h"
#include "model/TestControls.h"
#include "qelplat/types.h"

namespace qelsvc {

class Service {
public:
    static Service& Instance();

    Model& GetModel() { return *m_model; }
    CommandEngine& GetCommands() { return m_commands; }
    TestControls& GetControls() { return m_controls; }

    // Replaces the model by a fresh one holding the fixture; on an error
    // the model stays as it was.
    FixtureError Load(std::string_view fixture);
    // A fresh default model, the built-in commands, an empty log and no
    // injections.
    void Reset();

private:
    Service();
    std::unique_ptr<Model> m_model;
    CommandEngine m_commands;
    TestControls m_controls;
};

// Program identifiers of the registered classes.
inline constexpr const char* kObjectRegistryProgId = "Qel.ObjectRegistry";
inline constexpr const char* kNamespaceProgId = "Qel.Namespace";
inline constexpr const char* kResponseObjectProgId = "Qel.ResponseObject";

// The file of this shared object (absolute).
std::string ServerPath();
// Registers the object registry, the namespace class and the response
// class as in-process servers at `path` (empty: this shared object) in
// the registry below QEL_ROOT.
win::HRESULT RegisterServer(const std::string& path = {});
win::HRESULT UnregisterServer();
// The "not installed" switch: false removes the class entries (the
// library then finds no service), true writes them again.
win::HRESULT SetInstalled(bool installed);
// Objects of the service alive in the process.
long LiveObjects();

} // namespace qelsvc
