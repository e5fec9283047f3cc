// The speed layers' switches and names, and the list that turns them off.
#include "base/layers.h"

#include <string_view>

namespace {

constexpr const char* LayerNames[LayerCount] = {"readahead", "bodytapes", "lastfound",   "recentkeys",
                                                "index",     "notes",     "bufferreuse", "onepass"};
// Every layer is on unless named; a new layer whose proof is not complete
// yet starts here as off.
constexpr bool LayerDefaults[LayerCount] = {true, true, true, true, true, true, true, true};

} // namespace

bool layerEnabled[LayerCount] = {true, true, true, true, true, true, true, LayerDefaults[7]};

namespace {

} // namespace

void setLayer(Layer layer, bool on)
{
    layerEnabled[static_cast<unsigned>(layer)] = on;
}

const char* layerName(Layer layer)
{
    return LayerNames[static_cast<unsigned>(layer)];
}

namespace {

// The layers a list names, in named[]; false for an unknown name.
bool parseLayerList(const char* list, bool (&named)[LayerCount])
{
    std::string_view rest = list ? list : "";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (name.empty())
            continue;
        bool known = false;
        for (std::size_t i = 0; i < LayerCount; i++) {
            if (name == "all" || name == LayerNames[i]) {
                named[i] = true;
                known = true;
            }
        }
        if (!known)
            return false;
    }
    return true;
}

} // namespace

bool setLayersOff(const char* list)
{
    bool off[LayerCount] = {};
    if (!parseLayerList(list, off))
        return false;
    for (std::size_t i = 0; i < LayerCount; i++)
        layerEnabled[i] = LayerDefaults[i] && !off[i];
    return true;
}

bool setLayersOn(const char* list)
{
    bool on[LayerCount] = {};
    if (!parseLayerList(list, on))
        return false;
    for (std::size_t i = 0; i < LayerCount; i++)
        layerEnabled[i] = layerEnabled[i] || on[i];
    return true;
}

bool layerDefault(Layer layer)
{
    return LayerDefaults[static_cast<unsigned>(layer)];
}
