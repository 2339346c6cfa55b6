#!/usr/bin/python3
"""A generic Modbus ASCII client (pymodbus) reads and writes kelvimon-sim's line.

Usage: pymodbus_client.py PATH_TO_KELVIMON_SIM
Exit 0 when every check passes, 1 on a failure, 77 when pymodbus is not available.
"""

import subprocess
import sys

SKIP = 77

try:
    from pymodbus.client import ModbusSerialClient
    from pymodbus.framer.ascii_framer import ModbusAsciiFramer
    from pymodbus.pdu import ExceptionResponse
except ImportError as error:  # pragma: no cover - depends on the machine
    print(f"SKIP: pymodbus is not importable ({error}); install python3-pymodbus")
    sys.exit(SKIP)

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def unsigned(value):
    return value & 0xFFFF


def main():
    sim = subprocess.Popen(
        [sys.argv[1], "--addresses", "1,7", "--sp1", "7=321", "--temp", "7=-40",
         "--quit-with-parent"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        port = sim.stdout.readline().strip()
        if not port:
            message = sim.stderr.read()
            if sim.wait(timeout=5) == 4:
                print(f"SKIP: this machine cannot make a pseudo-terminal: {message.strip()}")
                return SKIP
            print(f"FAIL the simulator gave no line: {message.strip()}")
            return 1
        client = ModbusSerialClient(port, framer=ModbusAsciiFramer, baudrate=9600, bytesize=7,
                                    parity="E", stopbits=1, timeout=1, retries=0)
        check(client.connect(), f"connect to {port}")

        reply = client.read_holding_registers(0x0A20, 1, slave=7)
        check(not reply.isError() and reply.registers == [1300],
              f"read 0A20 at 7 gives 1300: {reply}")
        reply = client.read_holding_registers(0x0A10, 7, slave=7)
        check(not reply.isError()
              and reply.registers == [unsigned(-40), 1300, unsigned(-11), 321, 50, 2, 2],
              f"read 7 registers from 0A10 at 7: {getattr(reply, 'registers', reply)}")

        reply = client.write_register(0x0110, 250, slave=7)
        check(not reply.isError() and reply.address == 0x0110 and reply.value == 250,
              f"write 250 to 0110 at 7 is echoed: {reply}")
        reply = client.write_register(0x0111, unsigned(-5), slave=7)
        check(not reply.isError() and reply.value == unsigned(-5),
              f"write -5 to 0111 at 7 is echoed: {reply}")
        reply = client.read_holding_registers(0x0110, 2, slave=7)
        check(not reply.isError() and reply.registers == [250, unsigned(-5)],
              f"0110 and 0111 at 7 read back 250 and -5: {getattr(reply, 'registers', reply)}")
        reply = client.read_holding_registers(0x0110, 1, slave=1)
        check(not reply.isError() and reply.registers == [100],
              f"0110 at 1 kept its own value: {getattr(reply, 'registers', reply)}")

        reply = client.write_register(0x0A10, 5, slave=7)
        check(isinstance(reply, ExceptionResponse) and reply.exception_code == 2,
              f"write to 0A10 is refused with exception 02: {reply}")
        reply = client.read_holding_registers(0x0A11, 1, slave=7)
        check(isinstance(reply, ExceptionResponse) and reply.exception_code == 2,
              f"read of 0A11 is refused with exception 02: {reply}")

        reply = client.read_holding_registers(0x0A20, 1, slave=2)
        check(reply.isError() and not isinstance(reply, ExceptionResponse),
              f"address 2 is silent: {reply}")
        client.close()
    finally:
        sim.terminate()
        sim.wait(timeout=5)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
