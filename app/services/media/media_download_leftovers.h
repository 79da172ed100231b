#pragma once

namespace nolk {

// Deletes what downloads killed mid-way left in the program's own download
// folders (the media caches and the private folder of large previews): only
// files named as its downloads name their temporaries, and none that a
// running download still writes. Blocking file work, for a worker at start.
void removeStaleMediaDownloads();

} // namespace nolk
