// The XCU's file store on the host: /var/tmp/filestore in the simulated host
// (XCUCIM_FILESTORE_DIR), where transferred files are placed for the host to
// read. Only plain names are taken (store_name), and nothing here follows a
// symbolic link: neither the store folder nor an entry in it.
#pragma once

#include <string>

namespace xcu::testbed::xcucim {

// Copies the regular file source into dir/name (the folder is made when
// missing) through a temporary entry renamed into place, so that a link
// already standing at name is replaced, not written through. False when the
// source can't be read or the file can't be written.
bool place_file(const std::string &dir, const std::string &name, const std::string &source);

// Removes dir/name when it is a regular file; false otherwise.
bool remove_file(const std::string &dir, const std::string &name);

}  // namespace xcu::testbed::xcucim
