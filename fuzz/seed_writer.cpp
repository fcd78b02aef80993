// Writes the seed inputs of the targets whose inputs are binary structures, built with the
// library's and the simulator's own encoders so that every seed is a valid input:
//   usb_descriptor_fuzz   the simulator's instrument descriptors (USB 2, USB 3, two configurations)
//   sim_request_fuzz      a session of every request kind with sealed command frames
//   transfer_frame_fuzz   first and later frames of a download and a stream frame
//   table_read_fuzz       the pages the simulated instrument answers for its four level tables
// Usage: seed_writer CORPUS_FOLDER (the folder holding one folder per target).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/level_tables.hpp"
#include "fuzz/usb_descriptor_input.hpp"
#include "platform/le_codec.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/eth_protocol.hpp"
#include "protocol/frame_checksum.hpp"
#include "protocol/opcodes.hpp"
#include "protocol/transfer_frame.hpp"
#include "sim/instrument_model.hpp"
#include "tests/support/recording_bus.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Creates the target folder on every call, which costs nothing once it exists, and writes in
// binary mode so the bytes land unchanged; a seed of the same name is overwritten.
void write_seed(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void usb_seeds(const std::string& folder) {
  // Each seed is the alt byte followed by the encoded descriptor set.
  const auto seed = [&](const std::string& name, std::uint8_t alt,
                        const zr::sim::UsbDescriptorSet& set) {
    Bytes bytes{alt};
    const Bytes encoded = zr::fuzz::encode_descriptor_set(set);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    write_seed(folder, name, bytes);
  };
  zr::sim::UsbIdentity identity;
  identity.manufacturer = "ZR";
  identity.product_name = "Signal Generator";
  identity.serial = "ZRSIM-0000-0001";
  seed("usb2-instrument", 0, zr::sim::instrument_descriptors(identity));
  // The identity is reused, so only the USB version differs between the first two seeds.
  identity.usb_version = 0x0300;
  seed("usb3-instrument", 0, zr::sim::instrument_descriptors(identity));

  // Set back to 0x0200 because the previous seed left it at 0x0300.
  identity.usb_version = 0x0200;
  zr::sim::UsbDescriptorSet two = zr::sim::instrument_descriptors(identity);
  // The device descriptor from instrument_descriptors is replaced by one built here.
  two.device =
      zr::sim::device_descriptor(0x0200, 64, 0x5A52, 0x0001, 0x0100, zr::sim::kSerialIndex, 2);
  // The parts are appended in the order listed, so each endpoint descriptor follows the interface
  // descriptor before it in the configuration body.
  Bytes body = zr::sim::interface_descriptor(0, 0, 2);
  for (const Bytes& part : {zr::sim::endpoint_descriptor(zr::sim::kSimBulkOut, 2, 512),
                            zr::sim::endpoint_descriptor(zr::sim::kSimBulkIn, 2, 512),
                            zr::sim::interface_descriptor(0, 1, 1),
                            zr::sim::endpoint_descriptor(0x82, 3, 64, 4)}) {
    body.insert(body.end(), part.begin(), part.end());
  }
  // Added after the configurations instrument_descriptors already made.
  two.configurations.push_back(zr::sim::configuration(1, body));
  seed("two-configurations-alt", 1, two);
}

// Copies the bytes only after seal_frame, so the seed carries whatever sealing writes into the
// frame.
Bytes sealed(std::uint8_t opcode) {
  zr::CommandFrame frame(opcode);
  zr::seal_frame(frame);
  return {frame.bytes.begin(), frame.bytes.end()};
}

// The payload fills the frame except kTransferOverhead bytes; the segment fields are counted in
// 4-byte units, with the payload's word count first and the frame's last word index third.
Bytes stream_frame() {
  const zr::TransferMode mode = zr::TransferMode::kStream;
  const std::size_t size = zr::transfer_frame_size(mode);
  const Bytes payload(size - zr::kTransferOverhead, 0x5A);
  const zr::WaveformSegment segment{static_cast<std::uint32_t>(payload.size() / 4), 0,
                                    static_cast<std::uint32_t>(size / 4 - 1), 4};
  const zr::SegmentDescriptor descriptor = zr::segment_descriptor(mode, 0, segment);
  Bytes frame(size);
  zr::build_transfer_frame(frame, payload, &descriptor);
  return frame;
}

void sim_request_seeds(const std::string& folder) {
  using zr::eth::Opcode;
  Bytes session;
  zr::LeWriter out(session);
  // Each request starts with its opcode as a u32; returning the writer lets the request's
  // arguments be chained onto it.
  const auto op = [&](Opcode opcode) -> zr::LeWriter& {
    return out.u32(static_cast<std::uint32_t>(opcode));
  };
  op(Opcode::kOpen);
  op(Opcode::kListDevices);
  op(Opcode::kSetTimeout).u32(1000);
  const Bytes identity = sealed(zr::kOpQueryIdentity);
  op(Opcode::kWrite).u32(static_cast<std::uint32_t>(identity.size())).bytes(identity);
  op(Opcode::kQuery).u32(static_cast<std::uint32_t>(identity.size())).bytes(identity).u32(128).u32(
      1000);
  const Bytes table = sealed(zr::kOpReadTable);
  op(Opcode::kWrite).u32(static_cast<std::uint32_t>(table.size())).bytes(table);
  op(Opcode::kRead).u32(256);
  op(Opcode::kNotifyDevice);
  op(Opcode::kReadBlock).u32(64);
  op(Opcode::kReadBusInfo);
  const std::string_view text = zr::kKernelInfoCommand;
  op(Opcode::kTextCommand).u32(static_cast<std::uint32_t>(text.size()));
  // The text goes into session directly, right after its u32 length.
  session.insert(session.end(), text.begin(), text.end());
  // Included so the session holds every request kind, even the reserved one.
  op(Opcode::kReserved13);
  op(Opcode::kStreamStop);
  op(Opcode::kClose);
  write_seed(folder, "session", session);

  // A separate seed, so the stream write and its stop run in a session of their own.
  Bytes streaming;
  zr::LeWriter stream_out(streaming);
  const Bytes frame = stream_frame();
  stream_out.u32(static_cast<std::uint32_t>(Opcode::kStreamWrite))
      .u32(static_cast<std::uint32_t>(frame.size()))
      .bytes(frame);
  stream_out.u32(static_cast<std::uint32_t>(Opcode::kStreamStop));
  write_seed(folder, "stream-frame", streaming);
}

void transfer_frame_seeds(const std::string& folder) {
  write_seed(folder, "stream-first", stream_frame());
  // The first download frame carries a descriptor with index 3 and a segment starting at 64; its
  // third field is 64 plus the frame's word count less one.
  const std::size_t size = zr::kDownloadFrameSize;
  const Bytes payload(size - zr::kTransferOverhead, 0x11);
  const zr::WaveformSegment segment{static_cast<std::uint32_t>(payload.size() / 4), 64,
                                    static_cast<std::uint32_t>(64 + size / 4 - 1), 4};
  const zr::SegmentDescriptor descriptor =
      zr::segment_descriptor(zr::TransferMode::kDownload, 3, segment);
  Bytes first(size);
  zr::build_transfer_frame(first, payload, &descriptor);
  write_seed(folder, "download-first", first);
  Bytes later(size);
  // A later frame has no descriptor and only 64 payload bytes.
  zr::build_transfer_frame(later, Bytes(64, 0x22), nullptr);
  write_seed(folder, "download-later", later);
}

// Answers the bus's reads from the simulated instrument, which first takes the frame last
// written, and keeps every page it answers in pages.
void forward_reads(zr::sim::InstrumentModel& model, zr::testing::RecordingBus& bus, Bytes& pages) {
  // On each read, the calls are scanned from the newest, and only the most recent write is handed
  // to the model. Because the lambda holds references, model, bus and pages must outlive every
  // read the bus makes.
  bus.read_handler = [&model, &bus, &pages](std::uint32_t room) {
    for (auto it = bus.calls.rbegin(); it != bus.calls.rend(); ++it) {
      if (it->kind == zr::testing::RecordingBus::Kind::kWrite) {
        model.write(it->out);
        break;
      }
    }
    zr::testing::BusReply reply;
    model.read(room, reply.bytes);
    // Every reply is appended in read order, so a seed is its header bytes followed by the pages
    // as the instrument answered them.
    pages.insert(pages.end(), reply.bytes.begin(), reply.bytes.end());
    return reply;
  };
}

// Runs the open's table reads against the simulated instrument and keeps the pages it answers.
void table_read_seeds(const std::string& folder) {
  // One model serves both fixtures, so the segment-table read meets the model as the level-table
  // reads left it.
  zr::sim::InstrumentModel model;
  {
    zr::testing::RecordingContext fixture;
    Bytes pages{1};  // mode: the four level tables
    forward_reads(model, *fixture.bus, pages);
    // Exits before writing, so no partial level-tables seed reaches the corpus.
    if (zr::read_level_tables(fixture.context) != ZR_OK) {
      std::fprintf(stderr, "seed_writer: the simulated instrument's level tables did not read\n");
      std::exit(1);
    }
    // Written inside the block, before the first fixture and its handler are destroyed.
    write_seed(folder, "level-tables", pages);
  }
  zr::testing::RecordingContext fixture;
  // The four leading bytes are the seed's header, and the pages follow them.
  Bytes pages{0, 2, 0, 0};  // mode: one plain read, kind 2 (segments), index 0
  forward_reads(model, *fixture.bus, pages);
  std::vector<std::uint8_t> table;
  // A failed read exits with status 1 and no message, before the seed is written.
  if (fixture.context.read_table(2, 0, table) != ZR_OK) std::exit(1);
  write_seed(folder, "segment-table", pages);
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 marks a usage error, unlike the status 1 of a failed table read.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  // Each target gets its own folder under the root, made by write_seed.
  usb_seeds(root + "/usb_descriptor_fuzz");
  sim_request_seeds(root + "/sim_request_fuzz");
  transfer_frame_seeds(root + "/transfer_frame_fuzz");
  table_read_seeds(root + "/table_read_fuzz");
  return 0;
}
