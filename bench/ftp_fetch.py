#!/usr/bin/python3
"""Baseline fetcher for bench/run.sh: every listed remote file over one FTP connection
(Python's ftplib, passive, binary). Usage: ftp_fetch.py PORT LIST OUTDIR"""
import ftplib
import os
import sys

port, listing, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port)
ftp.login("zan", "qim_tel")
ftp.voidcmd("TYPE I")
with open(listing) as names:
    for name in names:
        name = name.strip()
        target = os.path.join(out, name + ".gz")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            ftp.retrbinary("RETR run_dest/" + name, f.write, blocksize=65536)
ftp.quit()
