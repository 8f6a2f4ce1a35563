// Drives the serial port the way the guest and the scheduler do: register writes, then
// guest time advanced event by event.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#define SIO_RXTX 0x1F801040u
#define SIO_STAT 0x1F801044u
#define SIO_MODE 0x1F801048u
#define SIO_CTRL 0x1F80104Au
#define SIO_BAUD 0x1F80104Eu

// CTRL for a selection of `slot` with TX and the ACK interrupt enabled.
uint16_t sio_test_select_ctrl(int slot);

// Port, pad and interrupt controller in their start state, guest time 0, pad plugged in.
void sio_test_reset();
// Advances guest time by `cycles`, stepping the port at each of its events.
void sio_test_run(uint32_t cycles);

// One byte as a guest driver exchanges it: write TX, wait for the byte, read RX, wait
// for the ACK interrupt and acknowledge it.
struct SioXfer {
  uint8_t rx;
  bool ack;
};
SioXfer sio_test_xfer(uint8_t byte);

// A whole exchange on `slot`: selects it, sends the bytes until the device stops
// acknowledging, deselects, and returns the answers (the last one unacknowledged unless
// every byte was acknowledged).
std::vector<uint8_t> sio_test_exchange(int slot, const std::vector<uint8_t> &bytes);
// The same without selecting or deselecting (for exchanges that share a selection).
std::vector<uint8_t> sio_test_exchange_selected(const std::vector<uint8_t> &bytes, bool *all_acked = nullptr);

std::string sio_test_hex(const std::vector<uint8_t> &bytes);
