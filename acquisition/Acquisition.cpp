// Polling cycle, scan and port management.
