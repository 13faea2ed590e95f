// The request document of `tessivo-refine prepare` or `enhance`, made and checked before the host
// connects, so that nothing is sent when the request cannot go whole: the texts come from the
// command line or standard input; a relative model folder is made absolute from this process's
// working directory (the service runs in a directory of its own); every text must be valid UTF-8;
// the document must fit one call of the transport. Single-threaded (reads standard input).
#pragma once

#include <optional>
#include <string>

#include "Platform/XPC/Data.h"
#include "tools/tessivo-refine/CommandLine.h"

// The document for a prepare or enhance command, or nothing with `problem` set to one line that
// says why it cannot be sent.
std::optional<XPC::Data> makeRequestDocument(const TessivoRefineCommand& command, std::string& problem);
