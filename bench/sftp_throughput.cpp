// Throughput of one big file over SFTP on the product's road: sftp_download and sftp_upload
// through brinvale-bridge over SSH on loopback to a private sshd with one cipher
// (scripts/peers/sshd.sh, so it must run as root), against OpenSSH's `sftp` with its
// defaults and with `-B 262144 -R 64`, and against `rclone copyto`, in alternated rounds.
//
//   sftp_throughput [SIZE] [--rounds 3] [--dir FOLDER] [--cipher NAME]
//
// SIZE is bytes with an optional K, M or G suffix (default 1G). The file lives in --dir
// (default /dev/shm, so the disk is not what is measured). Prints the rates, the medians and
// the ratios peer time / ours (above 1: ours is faster), ours from its login and once logged in.
#include <cstdio>

#include "sftp_big_file.h"

int main(int argc, char** argv) {
  using namespace brinvale::bench;
  try {
    SshSettings s;
    BigFileSettings big;
    Arguments args(argc, argv);
    while (args.next()) {
      if (s.take(args) || big.take(args)) continue;
      if (args.current().rfind("--", 0) == 0) args.unknown();
      big.size = parse_size(args.current());
    }
    SshBench bench("brinvale-sftp-bench", s);
    big_file(bench, s, big);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stdout, "sftp_throughput: %s\n", e.what());
    return 1;
  }
}
