#include "model/materials.h"

#include <cmath>

#include "model/constants.h"

namespace doril {

namespace {
constexpr double kAvogadroBarn = 0.602252;  // Avogadro's number times 1e-24 cm2 per barn
constexpr int kComptonRow = 0;
constexpr int kPairRow = 4;
constexpr int kTotalRow = 8;

// Horner form of the degree-10 polynomial with the coefficients of `row`.
double Polynomial10(const std::array<double, 11>& row, double x) {
  double p = row[10];
  for (int k = 9; k >= 0; --k) {
    p = p * x + row[k];
  }
  return p;
}
}  // namespace

// clang-format off
const std::array<std::array<double, 11>, 12> fitCoefficients = {{
    // Compton a_0 .. a_10: aluminum, concrete, iron, lead.
    {0.4391341796557888, -0.4909051805986715, -0.1333330805413437, 0.001614059419558586,
     0.006789829651130458, 0.004317490898684908, -0.005974345141883735, 0.0007388924181587273,
     0.001262902599794703, -0.0001658501408178103, -0.0001006822610852379},
    {0.2969873063723992, -0.4898962041605531, -0.1229013427475533, -0.00646042438194109,
     -0.008955387331405081, 0.01273846029182773, 0.003066625843844734, -0.002537391622802159,
     -0.0007615960331765083, 0.000211127350372503, 6.603048728152942e-05},
    {0.7392914301170435, -0.4912468675270767, -0.1323614085624653, 0.01080656001767565,
     -0.003433418845498458, 0.002251882579071866, -0.002088473330555031, 0.001088744880437814,
     0.000647963182174576, -0.0001931685705320679, -7.014810420472226e-05},
    {1.234872834596074, -0.4797065925799817, -0.1402754908211176, 0.01072222316527636,
     -0.01826039273689403, 0.01573143743617556, 0.003230544088821196, -0.003535752991367582,
     -0.0004862182919824038, 0.0002769450005433402, 4.784213469525582e-05},
    // Pair b_0 .. b_7 (then three unused zeros).
    {-0.6373960271473098, 0.4144453441893409, -0.305995614801867, 0.1713831973595873,
     0.002412588538904213, -0.0919694357885821, 0, 0, 0, 0, 0},
    {-0.6835996990535956, 0.03831788519374033, -0.3230724528737545, 0.5016074153247182,
     0.003145567531737921, -0.1821769281741999, -5.359962004775433e-06, 0, 0, 0, 0},
    {-0.1038225251032108, 0.264062735915146, -0.2396625285077042, 0.3785819878275352,
     -0.005779658784808552, -0.1592602335333242, 7.105008468865731e-05, 0, 0, 0, 0},
    {4.072170292542221, -4.430731013307036, -1.339052249017441, 4.01063729051984,
     0.1812588223624467, -1.64917206162155, -0.01039367294661333, 0.2539800975368867, 0, 0, 0},
    // Total attenuation c_0 .. c_10.
    {-1.200619658972617, -0.4568092020653343, -0.1996299151204586, 0.05227054165344491,
     0.2345528642780792, -0.03706212872577459, -0.03519049958242595, -0.004271922973154483,
     5.401614095486342e-05, 0.001442571806425298, 0.0003775598476858302},
    {-1.184627440996852, -0.5146797263650505, -0.2071208138484681, 0.2263952251850396,
     0.2396368130364689, -0.1913777689044947, -0.04736324304886239, 0.04417664480210789,
     0.006998363566465241, -0.003580232225429919, -0.0006775714955896409},
    {-1.206693022641418, -0.467694798305016, -0.2251650587667903, 0.08288550791176554,
     0.6719545611098675, -0.2347963979106667, -0.2576044684816875, 0.0776856017671918,
     0.04421444772274438, -0.007473524643273419, -0.00309986484180484},
    {-1.147165006083587, -0.9814462739047836, 0.9623223973996474, 0.151553151901843,
     -0.3101463799281304, -0.05861809564272871, 0.07655510638722211, 0.01015124052477078,
     -0.009065620995779955, -0.0007197655928868791, 0.0003385099486318057},
}};
// clang-format on

double ComptonCoefficient(double x, int material) {
  const double p = Polynomial10(fitCoefficients[kComptonRow + material - 1], x);
  // The fit is log10 of barns per atom.
  return std::pow(10.0, p) * kAvogadroBarn / materialAtomicWeight[material - 1];
}

double PairCoefficient(double x, int material) {
  static const double threshold = std::log10(kPairThresholdEnergy);
  if (threshold > x) {
    return 0.0;
  }
  const std::array<double, 11>& b = fitCoefficients[kPairRow + material - 1];
  // P = b0 + b1 x + b2/x + b3 x^2 + b4/x^2 + b5 x^3 + b6/x^3 + b7 x^4.
  const double t1 = (b[7] * x + b[5]) * x + b[3];
  const double t2 = b[6] / x + b[4];
  const double p = (b[1] + t1 * x) * x + (b[2] + t2 / x) / x + b[0];
  return std::pow(10.0, p) * kAvogadroBarn / materialAtomicWeight[material - 1];
}

double TotalCoefficient(double x, int material) {
  // This fit is already log10 of cm2/g.
  return std::pow(10.0, Polynomial10(fitCoefficients[kTotalRow + material - 1], x));
}

double MeanFreePathsToCm(double meanFreePaths, int material, double energy) {
  return meanFreePaths /
         (materialDensity[material - 1] * TotalCoefficient(std::log10(energy), material));
}

const char* MaterialDisplayName(int material) {
  switch (material) {
    case 1:
      return "ALUMINUM";
    case 2:
      return "CONCRETE";
    case 3:
      return "IRON";
    default:
      return "LEAD";
  }
}

}  // namespace doril
