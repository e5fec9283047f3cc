// The speed layers' switches and names, and the list that turns them off.
#include "base/layers.h"

#include <string_view>

bool layerEnabled[LayerCount] = {true, true, true, true, true, true, true};

namespace {

constexpr const char* LayerNames[LayerCount] = {"readahead", "bodytapes", "lastfound",  "recentkeys",
                                                "index",     "notes",     "bufferreuse"};

} // namespace

void setLayer(Layer layer, bool on)
{
    layerEnabled[static_cast<unsigned>(layer)] = on;
}

const char* layerName(Layer layer)
{
    return LayerNames[static_cast<unsigned>(layer)];
}

bool setLayersOff(const char* list)
{
    bool off[LayerCount] = {};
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
                off[i] = true;
                known = true;
            }
        }
        if (!known)
            return false;
    }
    for (std::size_t i = 0; i < LayerCount; i++)
        layerEnabled[i] = !off[i];
    return true;
}
