/*
 * Each function either answers S_OK itself for a listed exception or leaves the decision to
 * Model::Admit, whose refusal is passed on unchanged.
 */
#include "com/Admission.h"

#include <algorithm>

namespace qelsvc {

namespace {

bool OneOf(std::u16string_view name, std::initializer_list<std::u16string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::u16string_view one) { return EqualNoCase(name, one); });
}

} // namespace

win::HRESULT AdmitItem(Model& model, const Node& node) { return model.Admit(node); }

win::HRESULT AdmitNaming(Model& model, const Node& node) {
    return node.Kind() == NodeKind::Project ? win::S_OK : model.Admit(node);
}

// The exemption needs both a Project node and a listed name: asking for kName on another kind of
// node still goes to Model::Admit.
win::HRESULT AdmitPropertyRead(Model& model, const Node& node, std::u16string_view name) {
    if (node.Kind() == NodeKind::Project &&
        OneOf(name, {contract::prop::kName, contract::prop::kNamespaceType, contract::prop::kWkspcProjectLogon,
                     contract::prop::kWkspcProjectServer, contract::prop::kWkspcConnectionStatus})) {
        return win::S_OK;
    }
    return model.Admit(node);
}

// Only the operation code is compared, without regard to case, so the listed commands pass on a
// node of any kind.
win::HRESULT AdmitCommand(Model& model, const Node& node, std::u16string_view opCode) {
    namespace op = contract::op;
    if (OneOf(opCode, {op::kProjectLoad, op::kProjectLoadAs, op::kProjectLoadEx, op::kConnectToServer, op::kLogOff,
                       op::kProjectUnload, op::kProjectRemove})) {
        return win::S_OK;
    }
    return model.Admit(node);
}

} // namespace qelsvc
