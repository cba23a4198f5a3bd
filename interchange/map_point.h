#pragma once

namespace pointwright {

// A map point: X then Y, as the host lays them out.
struct TMapPoint {
    double X;
    double Y;
};

}  // namespace pointwright
