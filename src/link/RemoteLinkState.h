#pragma once

namespace qx::link {

// Where the remote link over GPRS stands. The remote server is its only writer; the link,
// the search, the exchange and the poll read it.
struct RemoteLinkState {
  bool client_connected = false;  // a modem that dialled in is addressed: commands go to it
  bool remote_mode = false;       // frames have arrived from it: the link's times are GPRS times
};

}  // namespace qx::link
