# The web query under wine against a loopback HTTPS server (filled in by the web query work)
