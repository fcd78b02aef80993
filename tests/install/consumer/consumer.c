/* A program built against an installed tree only: it checks that the library, the waveform
 * library and the limits file it uses are the installed ones, then drives the simulator.
 *
 * Usage: consumer PREFIX PORT   (the simulator listens on 127.0.0.1:PORT) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zr_api.h>

static char prefix[PATH_MAX];
static char wave_library[PATH_MAX];

static int under_prefix(const char* path) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) == NULL) return 0;
  const size_t n = strlen(prefix);
  return strncmp(resolved, prefix, n) == 0 && resolved[n] == '/';
}

static int find_wave_library(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  const char* slash = strrchr(info->dlpi_name, '/');
  if (slash != NULL && strcmp(slash + 1, "libgenSignalWave.so") == 0) {
    snprintf(wave_library, sizeof wave_library, "%s", info->dlpi_name);
    return 1;
  }
  return 0;
}

static int fail(const char* what, long status) {
  fprintf(stderr, "consumer: %s (status %ld)\n", what, status);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3 || realpath(argv[1], prefix) == NULL) {
    fprintf(stderr, "usage: consumer PREFIX PORT\n");
    return 2;
  }
  if (device_query_apiverion() != ZR_INTERFACE_VERSION) {
    return fail("interface version differs from the header", (long)device_query_apiverion());
  }
  /* ISO C has no cast from a function pointer to void*; copying the bits is the portable way. */
  int32_t (*exported)(DeviceContext**) = device_close;
  void* address = NULL;
  memcpy(&address, &exported, sizeof address);
  Dl_info self;
  memset(&self, 0, sizeof self);
  if (dladdr(address, &self) == 0 || !under_prefix(self.dli_fname)) {
    fprintf(stderr, "consumer: libzr_api.so loaded from %s, not from the prefix\n",
            self.dli_fname ? self.dli_fname : "?");
    return 1;
  }

  EthParams params;
  memset(&params, 0, sizeof params);
  params.protocol = ZR_ETH_PROTOCOL_TCP;
  params.address[0] = 127;
  params.address[3] = 1;
  params.port = (uint16_t)atoi(argv[2]);
  params.timeout_ms = 2000;
  DeviceContext* device = NULL;
  ChannelHandle channel;
  int16_t channel_count = 0;
  DeviceInfo info;
  int32_t status = device_open_eth(&device, params, &channel, &channel_count, &info);
  if (status != ZR_OK) return fail("device_open_eth failed", status);

  /* The limits come from CalFile/132.ini beside the installed library: 6 GHz and 20 dBm at most
   * in the sample file, none at all when the file is not found. */
  status = tx_config_ffm(&channel, 7e9, 30.0f);
  double frequency = 0.0;
  float level = 0.0f;
  if (status != ZR_CLAMPED) return fail("tx_config_ffm did not clamp to the limits file", status);
  status = tx_query_ffm(&channel, &frequency, &level);
  if (status != ZR_OK || frequency != 6e9 || level != 20.0f) {
    fprintf(stderr, "consumer: fixed set-up reads back %.0f Hz at %.1f dBm\n", frequency,
            (double)level);
    return 1;
  }

  /* libgenSignalWave.so comes from beside the installed libzr_api.so. */
  status = mod_open(&device, NULL);
  if (status != ZR_OK) return fail("mod_open failed", status);
  dl_iterate_phdr(find_wave_library, NULL);
  if (wave_library[0] == '\0' || !under_prefix(wave_library)) {
    fprintf(stderr, "consumer: libgenSignalWave.so loaded from '%s', not from the prefix\n",
            wave_library);
    return 1;
  }
  AmParams am;
  mod_init_am(&device, &am);
  am.mod_frequency = 100000.0;
  status = mod_config_am(&device, &am, &am);
  if (status != ZR_OK) return fail("mod_config_am failed", status);
  uint64_t pairs = 0;
  double rate = 0.0;
  status = mod_generate_stream(&device, 0, NULL, &pairs, &rate);
  if (status != ZR_OK || pairs < 2) return fail("asking for the waveform length failed", status);
  int16_t* samples = calloc(2 * pairs, sizeof *samples);
  if (samples == NULL) return fail("out of memory", 0);
  status = mod_generate_stream(&device, 0, samples, &pairs, &rate);
  if (status != ZR_OK) return fail("mod_generate_stream failed", status);
  uint16_t segment = 0xFFFF;
  status = tx_download_waveform(&device, samples, (size_t)pairs, &segment);
  free(samples);
  if (status != ZR_OK || segment != 0) return fail("tx_download_waveform failed", status);

  status = mod_close(&device);
  if (status != ZR_OK) return fail("mod_close failed", status);
  status = device_close(&device);
  if (status != ZR_OK || device != NULL) return fail("device_close failed", status);
  printf("consumer: ok, %llu samples at %.0f Hz through %s\n", (unsigned long long)pairs, rate,
         self.dli_fname);
  return 0;
}
