/* A transmit session through the C interface of libzr_api.so: open an instrument over Ethernet,
 * switch its first channel to continuous wave with the output on, set a fixed frequency and level,
 * sweep, synthesise an AM waveform, download it into the waveform memory, play it from a playback
 * list, and close.
 *
 * Usage: transmit_session [ADDRESS [PORT]]   (default 127.0.0.1 5000, where zr-sim listens)
 *
 * Meant for the simulator, so it only talks to loopback addresses (127.x.x.x). */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zr_api.h"

/* 98 (a value was clamped to the limits file) and 99 (a level outside the calibrated range)
 * still sent the command: report them and go on. Anything else that is not 0 ends the session. */
static int step(const char* what, int32_t status) {
  printf("%-28s status %d%s\n", what, (int)status,
         status == 98 ? " (clamped to the limits)"
                      : status == 99 ? " (outside the calibrated range)" : "");
  return status == ZR_OK || status == 98 || status == 99;
}

static void print_version(const char* name, uint32_t word) {
  printf("  %-6s %u.%u.%u\n", name, (unsigned)(word >> 16), (unsigned)((word >> 8) & 0xFF),
         (unsigned)(word & 0xFF));
}

static int parse_arguments(int argc, char** argv, EthParams* params) {
  const char* address = argc > 1 ? argv[1] : "127.0.0.1";
  const char* port_text = argc > 2 ? argv[2] : "5000";
  struct in_addr v4;
  if (argc > 3 || inet_pton(AF_INET, address, &v4) != 1) {
    fprintf(stderr, "usage: transmit_session [ADDRESS [PORT]]\n");
    return 0;
  }
  const unsigned char* octets = (const unsigned char*)&v4.s_addr;
  if (octets[0] != 127) {
    fprintf(stderr, "transmit_session: %s is not a loopback address\n", address);
    return 0;
  }
  char* end = NULL;
  const long port = strtol(port_text, &end, 10);
  if (*end != '\0' || port <= 0 || port > 65535) {
    fprintf(stderr, "transmit_session: bad port '%s'\n", port_text);
    return 0;
  }
  memset(params, 0, sizeof *params);
  params->protocol = ZR_ETH_PROTOCOL_TCP;
  params->address_family = 0;
  memcpy(params->address, octets, 4);
  params->port = (uint16_t)port;
  params->timeout_ms = 3000;
  return 1;
}

/* Synthesises a 100 kHz AM tone; *samples is malloc'ed, the caller frees it. */
static int generate_waveform(DeviceContext** device, int16_t** samples, uint64_t* pairs,
                             double* rate) {
  if (!step("waveform library", mod_open(device, NULL))) return 0;
  AmParams am;
  mod_init_am(device, &am);
  am.mod_frequency = 100000.0;
  am.depth = 50.0;
  if (!step("AM parameters", mod_config_am(device, &am, &am))) return 0;
  /* First ask for the length, then fill a buffer of exactly that size. */
  *pairs = 0;
  if (!step("waveform length", mod_generate_stream(device, 0, NULL, pairs, rate))) return 0;
  *samples = calloc((size_t)(2 * *pairs), sizeof **samples);
  if (*samples == NULL) {
    fprintf(stderr, "transmit_session: out of memory\n");
    return 0;
  }
  if (!step("waveform synthesis", mod_generate_stream(device, 0, *samples, pairs, rate))) return 0;
  printf("  %llu I/Q samples at %.0f samples/s\n", (unsigned long long)*pairs, *rate);
  return step("waveform library closed", mod_close(device));
}

static int run(DeviceContext** device, ChannelHandle* channel) {
  if (!step("continuous wave", tx_config_cw(channel))) return 0;
  if (!step("output on", tx_config_output(channel, 1, 0))) return 0;
  uint8_t output = 0;
  uint8_t modulation = 0;
  if (!step("output read back", tx_query_output(channel, &output, &modulation))) return 0;
  printf("  output %u, modulation %u\n", (unsigned)output, (unsigned)modulation);

  /* 1 GHz at -10 dBm; the read-back shows the values after the limits file's clamps. */
  if (!step("fixed frequency and level", tx_config_ffm(channel, 1e9, -10.0f))) return 0;
  double frequency = 0.0;
  float level = 0.0f;
  if (!step("fixed read back", tx_query_ffm(channel, &frequency, &level))) return 0;
  printf("  %.0f Hz at %.1f dBm\n", frequency, (double)level);

  /* A frequency sweep from 1 GHz to 2 GHz in 1 MHz steps at -10 dBm, dwelling 10 per point. */
  if (!step("frequency sweep", tx_config_fscan(channel, 1e9, 2e9, 1e6, -10.0f, 10.0f))) return 0;
  double start = 0.0;
  double stop = 0.0;
  double frequency_step = 0.0;
  float dwell = 0.0f;
  if (!step("sweep read back",
            tx_query_fscan(channel, &start, &stop, &frequency_step, &level, &dwell))) {
    return 0;
  }
  printf("  %.0f Hz to %.0f Hz in %.0f Hz steps at %.1f dBm, dwell %.1f\n", start, stop,
         frequency_step, (double)level, (double)dwell);

  int16_t* samples = NULL;
  uint64_t pairs = 0;
  double rate = 0.0;
  int ok = generate_waveform(device, &samples, &pairs, &rate);
  uint16_t segment = 0;
  ok = ok && step("waveform memory cleared", tx_clear_waveform(device));
  ok = ok && step("waveform download", tx_download_waveform(device, samples, (size_t)pairs,
                                                              &segment));
  free(samples);
  if (!ok) return 0;
  printf("  stored as segment %u\n", (unsigned)segment);

  /* One playback entry: the segment, repeated 100 times, with its sample rate. */
  const uint16_t segments[1] = {segment};
  const uint32_t repeats[1] = {100};
  const double values[1] = {rate};
  if (!step("playback list", tx_config_playback(channel, segments, repeats, values, 1))) return 0;
  if (!step("output and modulation on", tx_config_output(channel, 1, 1))) return 0;
  if (!step("channel started", channel_start(channel))) return 0;
  return step("channel stopped", channel_stop(channel));
}

int main(int argc, char** argv) {
  EthParams params;
  if (!parse_arguments(argc, argv, &params)) return 2;

  DeviceContext* device = NULL;
  ChannelHandle channel;
  int16_t channel_count = 0;
  DeviceInfo info;
  memset(&channel, 0, sizeof channel);
  memset(&info, 0, sizeof info);
  const int32_t opened = device_open_eth(&device, params, &channel, &channel_count, &info);
  if (!step("open", opened)) {
    /* Some failures of the open leave the context open (see zr_api.h). */
    if (device != NULL) device_close(&device);
    return 1;
  }
  printf("  model %u, %d channel(s), uid %x:%llx\n", (unsigned)info.model, (int)channel_count,
         (unsigned)info.uid_high, (unsigned long long)info.uid_low);
  print_version("FPGA", info.fpga_version);
  print_version("MCU", info.mcu_version);
  print_version("bus", info.bus_version);

  const int ok = run(&device, &channel);
  const int closed = step("closed", device_close(&device));
  return ok && closed ? 0 : 1;
}
