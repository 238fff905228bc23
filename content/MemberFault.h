// Why a disc source could not give a member: the sources say it, the disc's problems repeat it.
#pragma once

#include <string>

enum class TMemberFault {
    None,
    NotFound,     // the source holds nothing of that name
    NotAFile,     // the name leads to a folder, a FIFO, a socket or a device
    LeadsOutside, // a link on the way leads out of the folder, or is absolute
    TooLarge,     // larger than MaxMemberSize
    Unreadable,   // it is there, but opening or reading it failed
};

struct TMemberFailure {
    TMemberFault Fault = TMemberFault::None;
    // NotAFile: what it is ("a folder", "a FIFO"); LeadsOutside: the link ("a link to
    // \"../x\""); Unreadable: the system's or the archive's reason ("permission denied").
    std::string Detail;
};
