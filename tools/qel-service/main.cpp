// qel-service register [server-file]  writes the class entries of the
//                                     reference namespace service into the
//                                     registry below QEL_ROOT (default: the
//                                     service this program was built with)
// qel-service unregister              removes them
// qel-service status                  tells whether the service is registered
// qel-service show <fixture-file>     prints the tree a fixture describes,
//                                     with every property as the service
//                                     answers it
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "QelNamespaceContract.h"
#include "QelService.h"
#include "qelplat/com.h"
#include "qelplat/memory.h"
#include "qelplat/root.h"

namespace {

int Usage() {
    std::cerr << "usage: qel-service register [server-file] | unregister | status | show <fixture-file>\n";
    return 2;
}

int Fail(const char* what, win::HRESULT hr) {
    std::fprintf(stderr, "qel-service: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
    return 1;
}

void PrintNode(const qelsvc::Node& node, int depth) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::cout << indent << (node.Name().empty() ? std::string("(root)") : qelsvc::ToUtf8(node.Name())) << "  "
              << qelsvc::ToUtf8(node.TypePath()) << "  handle " << node.Handle() << '\n';
    const char* standard[] = {"LocalPath", "ServerPath", "DbPath", "WkspcFlags"};
    for (const char* name : standard) {
        qelsvc::Text value;
        win::LONG flags = 0;
        if (!node.FindStored(qelsvc::FromUtf8(name)) && node.GetProperty(qelsvc::FromUtf8(name), value, flags)) {
            std::cout << indent << "    " << name << " = " << qelsvc::ToUtf8(value) << "  (derived)\n";
        }
    }
    for (const qelsvc::Property& property : node.Properties()) {
        std::cout << indent << "    " << qelsvc::ToUtf8(property.name) << " = " << qelsvc::ToUtf8(property.value);
        if (property.flags) std::cout << "  flags " << property.flags;
        std::cout << '\n';
    }
    for (const auto& child : node.Children()) PrintNode(*child, depth + 1);
}

int Show(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "qel-service: cannot read " << file << '\n';
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    qelsvc::Model model;
    if (qelsvc::FixtureError error = qelsvc::LoadFixture(model, text.str())) {
        std::cerr << file << ':' << error.line << ": " << error.message << '\n';
        return 1;
    }
    PrintNode(model.Root(), 0);
    return 0;
}

int Status() {
    win::LPOLESTR progId = nullptr;
    win::HRESULT hr = win::ProgIDFromCLSID(CLSID_QelNamespace, &progId);
    win::CoTaskMemFree(progId);
    std::cout << (hr == win::S_OK ? "registered" : "not registered") << " below " << win::QelRoot().string() << '\n';
    return hr == win::S_OK ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "register" && argc <= 3) {
        // The class entries name the server by absolute path, so that the
        // library finds it from any working folder.
        std::string server = qelsvc::ServerPath();
        if (argc == 3) {
            std::error_code ec;
            const std::filesystem::path file = std::filesystem::absolute(argv[2], ec);
            if (ec || !std::filesystem::is_regular_file(file, ec)) {
                std::cerr << "qel-service: no server file " << argv[2] << '\n';
                return 1;
            }
            server = file.lexically_normal().string();
        }
        win::HRESULT hr = qelsvc::RegisterServer(server);
        if (win::FAILED(hr)) return Fail("register", hr);
        std::cout << "registered " << server << " below " << win::QelRoot().string() << '\n';
        return 0;
    }
    if (command == "unregister" && argc == 2) {
        win::HRESULT hr = qelsvc::UnregisterServer();
        return win::FAILED(hr) ? Fail("unregister", hr) : 0;
    }
    if (command == "status" && argc == 2) return Status();
    if (command == "show" && argc == 3) return Show(argv[2]);
    return Usage();
}
