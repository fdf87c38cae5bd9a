/* The client side of bench/loop_bench.py: CLIENTS threads, each asking
   for PATH on its own connection, one request after the other, until
   REQUESTS answers have come in all. An answer is whatever the server
   writes before it closes (HTTP/1.0 without keep-alive); one that does not
   start with "HTTP/" or is shorter than the first answer counts as failed.

   Prints: requests a second, p50 and p99 in microseconds, failures.

   Usage: load_client PORT PATH REQUESTS CLIENTS */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int port;
static char request[1024];
static int total;
static int next_request;
static long* latencies;
static int failures;
static long first_length = -1;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000L + t.tv_nsec / 1000;
}

static void* client(void* unused) {
  (void)unused;
  static __thread char buffer[1 << 16];
  for (;;) {
    pthread_mutex_lock(&lock);
    int i = next_request < total ? next_request++ : -1;
    pthread_mutex_unlock(&lock);
    if (i < 0) return NULL;
    long start = now_us();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    long length = 0;
    int good = 0;
    if (connect(fd, (struct sockaddr*)&a, sizeof a) == 0 &&
        send(fd, request, strlen(request), 0) == (ssize_t)strlen(request)) {
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        if (length == 0) good = n >= 5 && memcmp(buffer, "HTTP/", 5) == 0;
        length += n;
      }
    }
    close(fd);
    latencies[i] = now_us() - start;
    pthread_mutex_lock(&lock);
    if (first_length < 0 && good) first_length = length;
    if (!good || length < first_length) failures++;
    pthread_mutex_unlock(&lock);
  }
}

static int by_value(const void* a, const void* b) {
  long x = *(const long*)a, y = *(const long*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "Usage: %s PORT PATH REQUESTS CLIENTS\n", argv[0]);
    return 1;
  }
  port = atoi(argv[1]);
  snprintf(request, sizeof request,
           "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", argv[2]);
  total = atoi(argv[3]);
  int clients = atoi(argv[4]);
  latencies = calloc((size_t)total, sizeof *latencies);
  pthread_t threads[64];
  if (clients < 1 || clients > 64 || total < 1 || !latencies) return 1;
  long start = now_us();
  for (int i = 0; i < clients; i++)
    pthread_create(&threads[i], NULL, client, NULL);
  for (int i = 0; i < clients; i++) pthread_join(threads[i], NULL);
  double seconds = (now_us() - start) / 1e6;
  qsort(latencies, (size_t)total, sizeof *latencies, by_value);
  printf("%.0f %ld %ld %d\n", total / seconds, latencies[total / 2],
         latencies[(long)(total - 1) * 99 / 100], failures);
  return 0;
}
