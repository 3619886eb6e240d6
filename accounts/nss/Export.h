// Writing the export: the files from the store's content at the time of
// writing, under the export lock, with the report recorded.
#pragma once

namespace kova::accounts::nss {

// Called once a reload of service type 8 has committed: exports when
// "nss.group_file" is set. A failure is logged and recorded, never passed
// on, and leaves this thread's library error state alone.
void ExportAfterReload();

}  // namespace kova::accounts::nss
