// What PURGE did in pass 1, replayed in pass 2. Each PURGE of a name ends a
// stretch of the source in which one record stood for that name (name and
// scope); pass 2 shows in each stretch the record pass 1 had there, so a
// reference, a macro call or a label definition finds in pass 2 what it
// found in pass 1, also where the name is defined again after a PURGE.
#pragma once

struct Symbol;

// PURGE of s: unlinks it. Pass 1 counts the stretch and keeps a label,
// macro or placeholder for pass 2, returning true (its text must stay:
// pass 2 needs the macro body again); pass 2 then shows the record of the
// next stretch. Equates, variables and string equates are defined afresh
// in pass 2 and are only counted.
bool purgeChainUnlink(Symbol* s);
// Between the passes, after the equates were removed: each purged name
// shows its first stretch's record again (none for an equate, which its
// definition makes again).
void purgeChainRewind();
// Forgets every chain (the table is being emptied).
void purgeChainClear();
