#!/usr/bin/env python3
"""A transmit session through the C interface of libzr_api.so, from Python with ctypes only.

Opens an instrument over Ethernet, switches its first channel to continuous wave with the output
on, sets a fixed frequency and level, sweeps, synthesises an AM waveform, downloads it into the
waveform memory, plays it from a playback list, and closes: the same steps as transmit_session.c.

Usage: transmit_session.py [--library PATH] [ADDRESS [PORT]]
       (default 127.0.0.1 5000, where zr-sim listens; the library is found by the dynamic loader
       as libzr_api.so.2 unless --library names the file)

Meant for the simulator, so it only talks to loopback addresses (127.x.x.x).
"""
import argparse
import ctypes
import ipaddress
import os
import sys

ZR_OK = 0
ZR_CLAMPED = 98
ZR_OUT_OF_CAL_RANGE = 99
ZR_ETH_PROTOCOL_TCP = 1
ZR_INTERFACE_VERSION = 0x00020012


class EthParams(ctypes.Structure):
    _fields_ = [("protocol", ctypes.c_uint8), ("address_family", ctypes.c_uint8),
                ("address", ctypes.c_uint8 * 16), ("port", ctypes.c_uint16),
                ("timeout_ms", ctypes.c_uint32)]


class ChannelHandle(ctypes.Structure):
    # device is the caller's DeviceContext* variable, passed by address.
    _fields_ = [("device", ctypes.POINTER(ctypes.c_void_p)), ("index", ctypes.c_int16)]


class DeviceInfo(ctypes.Structure):
    _fields_ = [("model", ctypes.c_uint16), ("uid_low", ctypes.c_uint64),
                ("uid_high", ctypes.c_uint32), ("info_word", ctypes.c_uint16),
                ("mcu_version", ctypes.c_uint32), ("fpga_version", ctypes.c_uint32),
                ("aux1", ctypes.c_uint32), ("aux2", ctypes.c_uint32),
                ("bus_version", ctypes.c_uint32), ("aux3", ctypes.c_uint32),
                ("link_bandwidth", ctypes.c_uint32)]


class AmParams(ctypes.Structure):
    _fields_ = [("mod_frequency", ctypes.c_double), ("depth", ctypes.c_double),
                ("am_option", ctypes.c_uint8)]


# The same layouts zr_api.h asserts; a mismatch here would corrupt memory silently.
assert ctypes.sizeof(EthParams) == 24 and EthParams.port.offset == 18
assert ctypes.sizeof(ChannelHandle) == 2 * ctypes.sizeof(ctypes.c_void_p)
assert ctypes.sizeof(DeviceInfo) == 56 and DeviceInfo.bus_version.offset == 40
assert ctypes.sizeof(AmParams) == 24

DEVICE = ctypes.POINTER(ctypes.c_void_p)
CHANNEL = ctypes.POINTER(ChannelHandle)
STATUS = ctypes.c_int32


def bind(library):
    """Declares the calls used here, so that ctypes converts every argument exactly."""
    signatures = {
        "device_query_apiverion": (ctypes.c_uint32, []),
        "device_open_eth": (STATUS, [DEVICE, EthParams, CHANNEL, ctypes.POINTER(ctypes.c_int16),
                                     ctypes.POINTER(DeviceInfo)]),
        "device_close": (STATUS, [DEVICE]),
        "tx_config_cw": (STATUS, [CHANNEL]),
        "tx_config_output": (STATUS, [CHANNEL, ctypes.c_uint8, ctypes.c_uint8]),
        "tx_query_output": (STATUS, [CHANNEL, ctypes.POINTER(ctypes.c_uint8),
                                     ctypes.POINTER(ctypes.c_uint8)]),
        "tx_config_ffm": (STATUS, [CHANNEL, ctypes.c_double, ctypes.c_float]),
        "tx_query_ffm": (STATUS, [CHANNEL, ctypes.POINTER(ctypes.c_double),
                                  ctypes.POINTER(ctypes.c_float)]),
        "tx_config_fscan": (STATUS, [CHANNEL, ctypes.c_double, ctypes.c_double, ctypes.c_double,
                                     ctypes.c_float, ctypes.c_float]),
        "tx_query_fscan": (STATUS, [CHANNEL] + [ctypes.POINTER(ctypes.c_double)] * 3 +
                           [ctypes.POINTER(ctypes.c_float)] * 2),
        "mod_open": (STATUS, [DEVICE, ctypes.c_void_p]),
        "mod_close": (STATUS, [DEVICE]),
        "mod_init_am": (None, [DEVICE, ctypes.POINTER(AmParams)]),
        "mod_config_am": (STATUS, [DEVICE, ctypes.POINTER(AmParams), ctypes.POINTER(AmParams)]),
        "mod_generate_stream": (STATUS, [DEVICE, ctypes.c_int32, ctypes.c_void_p,
                                         ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]),
        "tx_clear_waveform": (STATUS, [DEVICE]),
        "tx_download_waveform": (STATUS, [DEVICE, ctypes.POINTER(ctypes.c_int16), ctypes.c_size_t,
                                          ctypes.POINTER(ctypes.c_uint16)]),
        "tx_config_playback": (STATUS, [CHANNEL, ctypes.POINTER(ctypes.c_uint16),
                                        ctypes.POINTER(ctypes.c_uint32),
                                        ctypes.POINTER(ctypes.c_double), ctypes.c_int16]),
        "channel_start": (STATUS, [CHANNEL]),
        "channel_stop": (STATUS, [CHANNEL]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


class SessionFailed(Exception):
    pass


def step(what, status):
    """98 (clamped to the limits file) and 99 (outside the calibrated range) still sent the
    command: report them and go on. Anything else that is not 0 ends the session."""
    note = {ZR_CLAMPED: " (clamped to the limits)",
            ZR_OUT_OF_CAL_RANGE: " (outside the calibrated range)"}.get(status, "")
    print(f"{what:<28} status {status}{note}", flush=True)
    if status not in (ZR_OK, ZR_CLAMPED, ZR_OUT_OF_CAL_RANGE):
        raise SessionFailed(what)


def version_text(word):
    return f"{word >> 16}.{(word >> 8) & 0xFF}.{word & 0xFF}"


def generate_waveform(api, device):
    """Synthesises a 100 kHz AM tone; returns the samples (int16 I/Q pairs) and their rate."""
    step("waveform library", api.mod_open(device, None))
    am = AmParams()
    api.mod_init_am(device, ctypes.byref(am))
    am.mod_frequency = 100000.0
    am.depth = 50.0
    step("AM parameters", api.mod_config_am(device, ctypes.byref(am), ctypes.byref(am)))
    # First ask for the length, then fill a buffer of exactly that size.
    pairs = ctypes.c_uint64(0)
    rate = ctypes.c_double(0.0)
    step("waveform length",
         api.mod_generate_stream(device, 0, None, ctypes.byref(pairs), ctypes.byref(rate)))
    samples = (ctypes.c_int16 * (2 * pairs.value))()
    step("waveform synthesis",
         api.mod_generate_stream(device, 0, samples, ctypes.byref(pairs), ctypes.byref(rate)))
    print(f"  {pairs.value} I/Q samples at {rate.value:.0f} samples/s")
    step("waveform library closed", api.mod_close(device))
    return samples, pairs.value, rate.value


def run(api, device, channel):
    step("continuous wave", api.tx_config_cw(channel))
    step("output on", api.tx_config_output(channel, 1, 0))
    output, modulation = ctypes.c_uint8(), ctypes.c_uint8()
    step("output read back",
         api.tx_query_output(channel, ctypes.byref(output), ctypes.byref(modulation)))
    print(f"  output {output.value}, modulation {modulation.value}")

    # 1 GHz at -10 dBm; the read-back shows the values after the limits file's clamps.
    step("fixed frequency and level", api.tx_config_ffm(channel, 1e9, -10.0))
    frequency, level = ctypes.c_double(), ctypes.c_float()
    step("fixed read back", api.tx_query_ffm(channel, ctypes.byref(frequency), ctypes.byref(level)))
    print(f"  {frequency.value:.0f} Hz at {level.value:.1f} dBm")

    # A frequency sweep from 1 GHz to 2 GHz in 1 MHz steps at -10 dBm, dwelling 10 per point.
    step("frequency sweep", api.tx_config_fscan(channel, 1e9, 2e9, 1e6, -10.0, 10.0))
    start, stop, frequency_step = ctypes.c_double(), ctypes.c_double(), ctypes.c_double()
    dwell = ctypes.c_float()
    step("sweep read back", api.tx_query_fscan(channel, ctypes.byref(start), ctypes.byref(stop),
                                               ctypes.byref(frequency_step), ctypes.byref(level),
                                               ctypes.byref(dwell)))
    print(f"  {start.value:.0f} Hz to {stop.value:.0f} Hz in {frequency_step.value:.0f} Hz steps "
          f"at {level.value:.1f} dBm, dwell {dwell.value:.1f}")

    samples, pairs, rate = generate_waveform(api, device)
    step("waveform memory cleared", api.tx_clear_waveform(device))
    segment = ctypes.c_uint16(0)
    step("waveform download",
         api.tx_download_waveform(device, samples, pairs, ctypes.byref(segment)))
    print(f"  stored as segment {segment.value}")

    # One playback entry: the segment, repeated 100 times, with its sample rate.
    segments = (ctypes.c_uint16 * 1)(segment.value)
    repeats = (ctypes.c_uint32 * 1)(100)
    values = (ctypes.c_double * 1)(rate)
    step("playback list", api.tx_config_playback(channel, segments, repeats, values, 1))
    step("output and modulation on", api.tx_config_output(channel, 1, 1))
    step("channel started", api.channel_start(channel))
    step("channel stopped", api.channel_stop(channel))


def loopback_params(address, port):
    try:
        ip = ipaddress.IPv4Address(address)
    except ValueError:
        sys.exit(f"transmit_session.py: '{address}' is not an IPv4 address")
    if not ip.is_loopback:
        sys.exit(f"transmit_session.py: {address} is not a loopback address")
    if not 0 < port <= 65535:
        sys.exit(f"transmit_session.py: bad port {port}")
    params = EthParams()
    params.protocol = ZR_ETH_PROTOCOL_TCP
    params.address_family = 0
    params.address[0:4] = list(ip.packed)
    params.port = port
    params.timeout_ms = 3000
    return params


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", default="libzr_api.so.2",
                        help="path of libzr_api.so (default: found by the dynamic loader)")
    parser.add_argument("address", nargs="?", default="127.0.0.1")
    parser.add_argument("port", nargs="?", type=int, default=5000)
    args = parser.parse_args()
    params = loopback_params(args.address, args.port)

    # The library finds libgenSignalWave.so and CalFile/ beside itself through the path it was
    # loaded by, which must therefore be absolute.
    library = os.path.abspath(args.library) if "/" in args.library else args.library
    api = bind(ctypes.CDLL(library))
    if api.device_query_apiverion() != ZR_INTERFACE_VERSION:
        sys.exit("transmit_session.py: the library's interface version is not 2.0.18")

    context = ctypes.c_void_p()  # the DeviceContext* the open fills
    device = ctypes.pointer(context)
    channel = ChannelHandle()
    channel_count = ctypes.c_int16(0)
    info = DeviceInfo()
    try:
        step("open", api.device_open_eth(device, params, ctypes.byref(channel),
                                         ctypes.byref(channel_count), ctypes.byref(info)))
    except SessionFailed:
        # Some failures of the open leave the context open (see zr_api.h).
        if context.value:
            api.device_close(device)
        return 1
    print(f"  model {info.model}, {channel_count.value} channel(s), "
          f"uid {info.uid_high:x}:{info.uid_low:x}")
    for name, word in (("FPGA", info.fpga_version), ("MCU", info.mcu_version),
                       ("bus", info.bus_version)):
        print(f"  {name:<6} {version_text(word)}")

    ok = True
    try:
        run(api, device, ctypes.byref(channel))
    except SessionFailed:
        ok = False
    try:
        step("closed", api.device_close(device))
    except SessionFailed:
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
