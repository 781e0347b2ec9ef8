# Installer round trip under wine (filled in by the installer work)
