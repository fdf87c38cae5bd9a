/* The floor for bench/loop_bench.py: the least a server can do for a
   request. One loop on one thread: accept, read once, write the whole
   answer (a head and the file, one buffer), close.

   Usage: bare_server PORT FILE */
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "Usage: %s PORT FILE\n", argv[0]);
    return 1;
  }
  FILE* f = fopen(argv[2], "rb");
  if (!f) {
    perror(argv[2]);
    return 1;
  }
  static char body[1 << 20];
  size_t size = fread(body, 1, sizeof body, f);
  fclose(f);
  static char answer[(1 << 20) + 256];
  int head = snprintf(answer, 256,
                      "HTTP/1.0 200 Ok\nContent-type: text/html\n"
                      "Content-length: %zu\n\r\n",
                      size);
  memcpy(answer + head, body, size);
  size_t length = (size_t)head + size;

  signal(SIGPIPE, SIG_IGN);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons((unsigned short)atoi(argv[1]));
  if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, 4096) != 0) {
    perror("listen");
    return 1;
  }
  static char request[16 * 1024];
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    if (recv(fd, request, sizeof request, 0) > 0) {
      size_t sent = 0;
      while (sent < length) {
        ssize_t k = send(fd, answer + sent, length - sent, 0);
        if (k <= 0) break;
        sent += (size_t)k;
      }
    }
    close(fd);
  }
}
