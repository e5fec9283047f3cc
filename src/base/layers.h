// The speed layers: shortcuts over the plain structures (the symbol table,
// the buffers, the scanner) that give the same results faster. Each can be
// turned off, so that the suite runs the plain structures alone and a
// benchmark measures what a layer gains.
#pragma once
#include <cstddef>

enum class Layer : unsigned {
    ReadAhead,   // lexer/tape: a second thread scans the main file ahead
    BodyTapes,   // lexer/tape: macro bodies, repeat runs and included files scanned once
    LastFound,   // symbols/symmemo: the record found last answers again
    RecentKeys,  // symbols/symrecent: slots of the keys found lately, before the index
    SymbolIndex, // symbols/symindex: a hash index on (name, scope) beside the buckets
    LookupNotes, // symbols/symnotes: pass 1's look-ups replayed in pass 2
    BufferReuse, // input/bufcache: released buffers kept for the next ones, the
                 // main file's text taken again in pass 2
    OnePass,     // output/onepass: pass 1 stores the output, pass 2 only when needed
};
constexpr std::size_t LayerCount = 8;

extern bool layerEnabled[LayerCount];
inline bool layerOn(Layer layer)
{
    return layerEnabled[static_cast<unsigned>(layer)];
}
void setLayer(Layer layer, bool on);
const char* layerName(Layer layer);

// The environment variable that names the layers a run goes without.
constexpr const char* LayersOffVariable = "QUORVEX_LAYERS_OFF";
// Turns every layer to its default, then off those named in list: names
// separated by commas, or "all". False (nothing changed) for an unknown name.
bool setLayersOff(const char* list);
// The environment variable that names layers a run takes although they are
// off by default (applied after LayersOffVariable).
constexpr const char* LayersOnVariable = "QUORVEX_LAYERS_ON";
// Turns on the layers named in list (as for setLayersOff); the others stay.
bool setLayersOn(const char* list);
// Whether the layer is on in a run that names none.
bool layerDefault(Layer layer);
