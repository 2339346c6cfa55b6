#!/usr/bin/python3
"""An independent master on the same line, for the bus benchmark's side-by-side figure.

pymodbus's serial client with its ASCII framer polls kelvimon-sim's 32 controllers as a poll
cycle does (temperature, set-point 1, set-point 2 of addresses 1..32), with a 20 ms sleep before
each request, and prints the cycle's length and its CPU per transaction in the bench's form.

Usage: pymodbus_cycle.py PATH_TO_KELVIMON_SIM [CYCLES]
Exit 0, 1 when a read failed, 77 when pymodbus is not available.
"""

import subprocess
import sys
import time

try:
    from pymodbus.client import ModbusSerialClient
    from pymodbus.framer.ascii_framer import ModbusAsciiFramer
except ImportError as error:  # pragma: no cover - depends on the machine
    print(f"SKIP: pymodbus is not importable ({error}); install python3-pymodbus")
    sys.exit(77)


def main():
    cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    sim = subprocess.Popen([sys.argv[1], "--addresses", "1-32", "--baud", "9600",
                            "--quit-with-parent"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = sim.stdout.readline().strip()
        client = ModbusSerialClient(port, framer=ModbusAsciiFramer, baudrate=9600, bytesize=7,
                                    parity="E", stopbits=1, timeout=1, retries=0)
        if not client.connect():
            print(f"cannot open {port}")
            return 1
        failed = 0
        wall = time.monotonic()
        cpu = time.process_time()
        for _ in range(cycles):
            for address in range(1, 33):
                for register in (0x0A10, 0x0110, 0x0111):
                    time.sleep(0.020)
                    reply = client.read_holding_registers(register, 1, slave=address)
                    failed += reply.isError()
        wall = time.monotonic() - wall
        cpu = time.process_time() - cpu
        transactions = cycles * 32 * 3
        print(f"pymodbus: cycle_ms={wall * 1000 / cycles:.0f} "
              f"cpu_ms_per_tx={cpu * 1000 / transactions:.3f} failures={failed}")
        client.close()
        return 1 if failed else 0
    finally:
        sim.terminate()
        sim.wait(timeout=5)


if __name__ == "__main__":
    sys.exit(main())
