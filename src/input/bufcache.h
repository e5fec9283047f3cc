// Buffer reuse (Layer::BufferReuse): every macro or repeat run reads a
// buffer of its own, and pass 2 reads the main file again. Released
// buffers are kept for the next allocations instead of going back to the
// allocator; without the layer each is made and released anew.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "input/buffer.h"

// The most recently kept buffer whose block holds size bytes, or null.
LexBuffer* bufCacheTake(std::size_t size);
// Keeps a released buffer; false when it is not kept (the caller deletes it).
bool bufCacheKeep(LexBuffer* buffer);
// The kept large buffer when it holds the text of the file at path as read
// with this size and modification time, and nothing was pushed into it
// since; else null. The caller starts its reading over.
LexBuffer* bufCacheTakeText(const std::string& path, uintmax_t size, int64_t time);
// Lets the kept large buffer go.
void bufCacheReleaseKept();
