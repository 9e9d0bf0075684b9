#pragma once
// One file of the pairing-server path: a file offered to or by a paired device. The server
// gives each file its id; the sender knows the local path, the receiver learns the URL.
// A plain record shared between the lists and the socket thread; guard it with the list.
#include <cstdint>
#include <memory>
#include <string>

class LwFileCell;
using LwFileCellPtr = std::shared_ptr<LwFileCell>;

class LwFileCell {
public:
    static LwFileCellPtr create() { return std::make_shared<LwFileCell>(); }

    std::string file_id;    // the id the server gave the file
    std::string file_name;
    std::string file_path;  // full local path (files we send)
    int64_t file_size = 0;  // bytes; 64-bit so that files over 2 GiB are announced exactly
    std::string url;        // where the receiver fetches it
};
