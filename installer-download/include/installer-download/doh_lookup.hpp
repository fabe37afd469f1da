#pragma once
// DNS over HTTPS for the download's requests: the resolver's queries run as
// exchanges on the download's own loop.

#include <vector>

#include "installer-download/https_client.hpp"
#include "velmor-doh/query_transport.hpp"

namespace velmor::download {

// The resolver's transport on a transfer loop: one POST exchange per query,
// each server's trust anchors exclusive. A query ends with kHeadRejectedText
// as soon as a head with another status than 200 or another content type
// than a DNS message arrives, and with kBodyTooLargeText as soon as its body
// exceeds the DoH limit.
class LoopQueryTransport : public doh::QueryTransport {
 public:
  explicit LoopQueryTransport(TransferLoop& loop);
  ~LoopQueryTransport() override;

  TimePoint now() override { return loop_.now(); }
  base::Result<std::uint64_t> post(std::size_t server_index, const doh::DohServer& server,
                                   std::vector<std::uint8_t> body) override;
  void drop(std::uint64_t query) override;
  std::vector<Completion> wait(TimePoint until) override;

 private:
  struct Query;
  // A server's request address, parsed on first use and kept, failure too.
  base::Result<Address> server_address(std::size_t server_index, const doh::DohServer& server);

  TransferLoop& loop_;
  std::vector<std::pair<std::size_t, base::Result<Address>>> addresses_;
  std::vector<std::unique_ptr<Query>> queries_;
  std::uint64_t next_query_ = 1;
};

// The POST of one DNS query to `server` at `address`: the server's own
// anchors, exclusive (and pinned for the primary), no connect limit but the
// resolver's.
RequestSpec doh_request_spec(const Address& address, const doh::DohServer& server, std::vector<std::uint8_t> body);

// Resolves through `servers` (the primary first) with the hedge delay of
// `timings`; the first answer for the host, if any.
DohLookup doh_lookup(std::vector<doh::DohServer> servers, std::chrono::milliseconds hedge_delay);

}  // namespace velmor::download
