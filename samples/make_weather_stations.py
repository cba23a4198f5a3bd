#!/usr/bin/env python3
"""Writes weather-stations.csv: 300 made-up weather stations on the North
China Plain and the hills west and north of it.

The layer is synthetic. The numbers follow plausible gradients (ground rising
to the west and north, colder with height and latitude, drier to the
north-west) from a fixed seed, so the file is the same on every run:

    python3 samples/make_weather_stations.py > samples/weather-stations.csv
"""
import math
import random
import sys

SYLLABLES = ["an", "bai", "chang", "dong", "feng", "gao", "he", "hua", "jin",
             "kang", "lin", "ming", "nan", "ping", "qing", "shan", "tai", "wu",
             "xi", "yang", "zhuang", "liu", "shi", "cheng"]
# Colour by climate class of the mean annual temperature.
CLASSES = [(4.0, "#2C7BB6"), (8.0, "#ABD9E9"), (11.0, "#FFFFBF"),
           (13.5, "#FDAE61"), (99.0, "#D7191C")]


def main():
    rng = random.Random(2026)
    out = sys.stdout
    out.write("station,name,longitude,latitude,elevation_m,temp_mean_c,"
              "precip_mm,colour\n")
    names = set()
    for i in range(1, 301):
        lon = rng.uniform(111.0, 121.5)
        lat = rng.uniform(34.5, 42.0)
        # Higher towards the Taihang and Yan mountains (west and north).
        hills = max(0.0, (114.5 - lon) * 0.9 + (lat - 40.0) * 1.1)
        elevation = round(20 + 450 * hills + abs(rng.gauss(0, 60)))
        temp = 15.5 - 0.75 * (lat - 34.5) - elevation * 0.0062 + rng.gauss(0, 0.5)
        precip = 780 - 55 * (lat - 34.5) - 25 * max(0.0, 116 - lon) + rng.gauss(0, 40)
        while True:
            name = (rng.choice(SYLLABLES) + rng.choice(SYLLABLES)).capitalize()
            if name not in names:
                names.add(name)
                break
        colour = next(c for limit, c in CLASSES if temp < limit)
        # A few stations lack a precipitation record.
        precip_text = "" if i % 97 == 0 else "%.0f" % max(precip, 180)
        out.write("WS%03d,%s,%.5f,%.5f,%d,%.1f,%s,%s\n" % (
            i, name, lon, lat, elevation, temp, precip_text, colour))


if __name__ == "__main__":
    main()
