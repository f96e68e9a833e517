#pragma once

namespace platform {

// Hands heap memory that is free but still held by the allocator back to the system.
// A long-running window allocates and frees many small rows from several threads; the
// allocator keeps what they leave, so the resident size would only ever grow. Costs a
// few milliseconds on a large heap; call it now and then, not per event. Any thread.
void ReturnFreeMemory();

}  // namespace platform
