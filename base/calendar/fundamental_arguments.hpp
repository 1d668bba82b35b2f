// The fundamental arguments of the lunar theory ELP-2000/82 (Chapront), as
// given by Meeus, Astronomical Algorithms, 47.1-47.7: the mean longitude,
// elongation, anomalies, argument of latitude and node shared by the lunar
// series and the nutation; for a few millennia around 2000.
#pragma once

namespace morvek::calendar {

struct FundamentalArguments {
    double moon_mean_longitude_rad;  // L'
    double elongation_rad;           // D
    double sun_anomaly_rad;          // M
    double moon_anomaly_rad;         // M'
    double latitude_argument_rad;    // F
    double moon_node_rad;            // Omega

    // The argument d D + m M + m' M' + f F + omega Omega of a series term.
    double combination(int d, int m, int m_prime, int f, int omega) const {
        return d * elongation_rad + m * sun_anomaly_rad + m_prime * moon_anomaly_rad +
               f * latitude_argument_rad + omega * moon_node_rad;
    }
};

FundamentalArguments fundamental_arguments(double jd_tt);

}  // namespace morvek::calendar
