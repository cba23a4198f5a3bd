# The command-line host on the sample layer of weather stations.
pointwright=build/linux/pointwright   # once installed: pointwright
$pointwright export samples/weather-stations.csv out/stations --color-field colour
$pointwright export samples/weather-stations.csv out/names --fields station,name \
    --charset WindowsLatin1 --symbol 34,10
# The stations as a GeoPackage in UTM zone 50N, its layer named "utm":
ogr2ogr out/utm.gpkg samples/weather-stations.csv -nln utm -s_srs EPSG:4326 -t_srs EPSG:32650 \
    -oo X_POSSIBLE_NAMES=longitude -oo Y_POSSIBLE_NAMES=latitude -oo AUTODETECT_TYPE=YES
$pointwright export out/utm.gpkg out/utm   # keeps the layer's coordinate system, UTM
$pointwright export samples/weather-stations.csv out/utm.gpkg --output-dir out/all
# out/all/weather-stations and out/all/utm at once: each named after its layer
