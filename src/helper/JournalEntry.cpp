/*
 * Packs name and value pairs into one byte string and sends it to journald's socket as a single
 * datagram, opening and closing a socket for each entry.
 */
#include "JournalEntry.h"

#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

std::string journalDatagram(const std::vector<std::pair<std::string, std::string>> &fields)
{
    std::string datagram;
    for (const auto &[name, value] : fields) {
        datagram += name;
        datagram += '\n';
        std::uint64_t length = value.size();
        // The low byte goes first whatever the machine's byte order: a length of 300 is written as
        // 0x2c, 0x01 and six zero bytes.
        for (int i = 0; i < 8; ++i) {
            datagram += char(length & 0xff);
            length >>= 8;
        }
        datagram += value;
        datagram += '\n';
    }
    return datagram;
}

bool sendToJournal(const std::vector<std::pair<std::string, std::string>> &fields)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const char path[] = "/run/systemd/journal/socket";
    // The copy includes the terminating null, which ends the path although sendto() is given the
    // size of the whole structure.
    std::memcpy(address.sun_path, path, sizeof path);
    const std::string datagram = journalDatagram(fields);
    const ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(fd);
    // A failed sendto() returns -1, which cannot equal the size and so gives false.
    return sent == ssize_t(datagram.size());
}
