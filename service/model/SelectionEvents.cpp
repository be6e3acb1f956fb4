#include "model/SelectionEvents.h"

#include "model/CommandEvents.h"
#include "model/EventHub.h"
#include "qelcontract/QelContract.h"

namespace qelsvc {

namespace ev = contract::event;

void AnnounceSelectionChanged(Model& model, std::u16string_view path) {
    EventHub* hub = CommandEventHub();
    if (!hub) return;
    EventOrigin origin;
    try {
        origin.clientRoot = model.TheStore().WorkspaceId();
    } catch (...) {
        // A store that cannot say its client root still tells this process.
    }
    (void)hub->Raise(EventText({{ev::kEventID, Text(ev::kSelectionChanged)},
                                {ev::kNamespacePath, Text(path)},
                                {ev::kEventUser, model.CurrentActor().user}}),
                     origin);
}

} // namespace qelsvc
