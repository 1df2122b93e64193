// The serial-port receive service that havra reads through: port N is the
// device /dev/ttyS<N>, opened raw (8 bits, no echo, no line discipline).
#pragma once

#include <cstdint>
#include <string>

// Status bit of `serial_receive`'s high byte: time-out or receive error.
constexpr uint16_t SERIAL_ERROR = 0x8000;

// The device behind serial port `port`.
std::string serial_device_path(uint16_t port);

// Opens `path` as serial port `port` and sets it raw; a port already open
// stays as it is. False when the device cannot be opened.
bool serial_open(uint16_t port, const std::string &path);

// Waits for one received byte of `port`: the byte in the low 8 bits, and
// SERIAL_ERROR set when none came within a second or the port failed.
uint16_t serial_receive(uint16_t port);

// Closes every open port.
void serial_close_all();
