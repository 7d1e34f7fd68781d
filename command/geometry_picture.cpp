/*
 * Draws the geometry as a list of SVG lines in three panels: an elevation, a plan and an axis of
 * detector distances. Heights and the opening's extent are worked out in metres first, because the
 * scales of the elevation and the plan both depend on them. A Panel then turns metres into picture
 * units, and small helpers format the text and line elements. SVG paints in document order, so the
 * order of the push_back calls decides what lies on top: frames and slabs come first, then walls,
 * beam edges and labels.
 */
#include "command/geometry_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

#include "command/run_results.h"
#include "model/materials.h"

namespace doril {
namespace {

// Picture coordinates carry one decimal, a tenth of a picture unit, so 24.2857 is written as 24.3.
std::string Number(double value) {
  return Printed("%.1f", value);
}

std::string Metres(double value) {
  return Printed("%.2f m", value);
}

// Only the text itself is escaped. The anchor and extra go into the tag as they are, so extra must
// start with a space and hold complete attributes, as in " fill=\"#1f77b4\"".
std::string Text(double x, double y, const std::string& text, const char* anchor = "start",
                 const char* extra = "") {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\"" +
         extra + ">" + XmlText(text) + "</text>";
}

// The style is pasted in unescaped as ready attributes; the space before it is supplied here,
// unlike the extra argument of Text.
std::string Line(double x1, double y1, double x2, double y2, const char* style) {
  return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
         "\" y2=\"" + Number(y2) + "\" " + style + "/>";
}

// The default grey serves a material without a colour of its own. Material::None does not get this
// far from the slab loop, which skips it first.
const char* SlabColour(Material material) {
  switch (material) {
    case Material::Aluminum:
      return "#c8d4e0";
    case Material::Concrete:
      return "#c9c3b5";
    case Material::Iron:
      return "#9aa3ad";
    case Material::Lead:
      return "#7d7f9c";
    default:
      return "#dddddd";
  }
}

// A panel's frame: a rectangle in the picture and the metres it shows, with
// one scale for both directions.
struct Panel {
  double left = 0.0;
  double top = 0.0;
  double width = 0.0;
  double height = 0.0;
  double scale = 1.0;    // picture units per metre
  double originX = 0.0;  // picture point of the source axis
  double originY = 0.0;
  // X and Y share one scale, so angles are drawn true. With originY = 200 and scale = 20, a height
  // of 3 m lands at 200 - 60 = 140, higher in the picture because SVG's y grows downwards.
  double X(double metres) const { return originX + metres * scale; }
  double Y(double metres) const { return originY - metres * scale; }  // up is up
};

// The horizontal extent of the opening in the plane of the lower face of the
// shield, along x (towards the detectors).
void OpeningExtent(const ProblemDescription& problem, double& fromM, double& toM) {
  // The silo opening is where the cone of the half-angle meets the plane of the shield: at 45
  // degrees and 5 m, tan is 1 and the extent runs from -5 to 5 m. The absolute value keeps fromM
  // at or below toM for a negative elevation too.
  if (problem.collimationType == CollimationKind::Silo) {
    const double radius = std::abs(problem.shieldElevationM) *
                          std::tan(problem.collimationHalfAngle * std::numbers::pi / 180.0);
    fromM = -radius;
    toM = radius;
    return;
  }
  // Vertex 0 seeds both ends, so the loop starts at 1 and the result does not assume that the
  // polygon surrounds the source axis.
  fromM = problem.polygonXM[0];
  toM = problem.polygonXM[0];
  for (int i = 1; i < problem.polygonVertexCount; ++i) {
    fromM = std::min(fromM, problem.polygonXM[i]);
    toM = std::max(toM, problem.polygonXM[i]);
  }
}

}  // namespace

std::vector<std::string> GeometryPictureSvg(const ProblemDescription& problem,
                                            const std::string& id, const std::string& vertexFile,
                                            const std::vector<double>& distancesM) {
  constexpr double kWidth = 760.0;
  constexpr double kHeight = 400.0;
  std::vector<std::string> svg;
  svg.push_back("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + XmlText(id) +
                "\" class=\"geometry\" width=\"" + Number(kWidth) + "\" height=\"" +
                Number(kHeight) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(kHeight) +
                "\" font-family=\"sans-serif\" font-size=\"11\">");
  svg.push_back("<title>Geometry: elevation, plan and detector distances</title>");
  svg.push_back("<rect x=\"0\" y=\"0\" width=\"" + Number(kWidth) + "\" height=\"" +
                Number(kHeight) + "\" fill=\"white\"/>");

  // The heights that matter: source (0), lower face of the shield, top of
  // each slab, and the detectors.
  const double shieldM = problem.shieldElevationM;
  // Thicknesses are in centimetres and heights in metres: 60 cm adds 0.6 m. With both thicknesses
  // zero, both tops coincide with the lower face of the shield.
  const double lowerTopM = shieldM + problem.shieldThicknessCm[0] / 100.0;
  const double upperTopM = lowerTopM + problem.shieldThicknessCm[1] / 100.0;
  const double detectorM = problem.detectorHeightM;
  double openingFromM = 0.0;
  double openingToM = 0.0;
  OpeningExtent(problem, openingFromM, openingToM);
  // Zero takes part in both the minimum and the maximum so that the source stays within the drawn
  // heights wherever the shield and the detectors are.
  const double bottomM = std::min({0.0, detectorM, shieldM});
  const double topM = std::max({upperTopM, detectorM, shieldM, 0.0});
  const double halfWidthM =
      std::max({std::abs(openingFromM), std::abs(openingToM), 0.3 * (topM - bottomM), 0.5}) * 1.4;

  // Elevation: the source axis in the middle, x to the right.
  Panel elevation{20.0, 34.0, 340.0, 230.0};
  // The floor of 0.5 m keeps the division below finite when all heights coincide, and the factor
  // 1.25 leaves a margin. Heights from 0 to 5 m give a span of 6.25 m.
  const double spanM = std::max(topM - bottomM, 0.5) * 1.25;
  // The tighter direction decides. For a 45 degree silo at 5 m without slabs, halfWidthM is 5 *
  // 1.4 = 7, so the width allows 340 / 14 = 24.3 units per metre and the height 230 / 6.25 = 36.8;
  // 24.3 is used.
  elevation.scale = std::min(elevation.width / (2.0 * halfWidthM), elevation.height / spanM);
  elevation.originX = elevation.left + elevation.width / 2.0;
  // Shifts the source so that the middle of the height range falls on the middle of the panel. For
  // 0 to 5 m at 24.3 units per metre, that is 34 + 115 + 2.5 * 24.3, about 210.
  elevation.originY =
      elevation.top + elevation.height / 2.0 + (topM + bottomM) / 2.0 * elevation.scale;
  // The metre positions of the frame's left and right edges, needed to run the roof out to the
  // frame; they are -7 and 7 m when the scale is 340 / 14.
  const double leftM = -elevation.width / 2.0 / elevation.scale;
  const double rightM = elevation.width / 2.0 / elevation.scale;
  svg.push_back(Text(elevation.left, 18, "Elevation through the source axis (to scale)", "start",
                     " font-weight=\"bold\""));
  svg.push_back("<g id=\"" + XmlText(id) + "-elevation\">");
  svg.push_back("<rect x=\"" + Number(elevation.left) + "\" y=\"" + Number(elevation.top) +
                "\" width=\"" + Number(elevation.width) + "\" height=\"" +
                Number(elevation.height) + "\" fill=\"#f7fbff\" stroke=\"#999999\"/>");
  // The slabs, across the picture, named above the top one.
  const double slabBottoms[2] = {shieldM, lowerTopM};
  const double slabTops[2] = {lowerTopM, upperTopM};
  // The first label sits 4 units above the shield and each further one 13 units higher. The loop
  // goes from the upper slab down, so the lower slab's label ends up above the upper slab's.
  double labelY = elevation.Y(upperTopM) - 4.0;
  for (int slab = 1; slab >= 0; --slab) {
    const Material material = problem.shieldMaterial[slab];
    // A skipped slab does not move labelY, so a single slab takes the place nearest the shield.
    if (material == Material::None || problem.shieldThicknessCm[slab] <= 0.0) {
      continue;
    }
    const double yTop = elevation.Y(slabTops[slab]);
    const double yBottom = elevation.Y(slabBottoms[slab]);
    // A slab is at least 1 unit high so that it stays visible: 1 cm at 24.3 units per metre would
    // be only 0.24 units.
    svg.push_back("<rect x=\"" + Number(elevation.left) + "\" y=\"" + Number(yTop) + "\" width=\"" +
                  Number(elevation.width) + "\" height=\"" + Number(std::max(yBottom - yTop, 1.0)) +
                  "\" fill=\"" + SlabColour(material) + "\" stroke=\"#555555\"/>");
    char label[96];
    std::snprintf(label, sizeof label, "%s shield: %s, %.1f cm", slab == 0 ? "lower" : "upper",
                  PropertiesOf(material).name, problem.shieldThicknessCm[slab]);
    svg.push_back(Text(elevation.left + elevation.width - 4, labelY, label, "end"));
    labelY -= 13.0;
  }
  // The collimation: the silo wall up to the lower face of the shield, or the
  // roof with its opening in that plane; the edges of the beam from the source.
  const double yShield = elevation.Y(shieldM);
  // The walls start 8 units below the lowest height of interest, so they reach past the source or
  // the detectors, whichever is lower.
  if (problem.collimationType == CollimationKind::Silo) {
    for (const double wallM : {openingFromM, openingToM}) {
      svg.push_back(Line(elevation.X(wallM), elevation.Y(bottomM) + 8, elevation.X(wallM), yShield,
                         "stroke=\"#333333\" stroke-width=\"4\""));
    }
  } else {
    // The roof is drawn as two pieces, leaving the gap between openingFromM and openingToM free
    // for the beam.
    svg.push_back(Line(elevation.X(leftM), yShield, elevation.X(openingFromM), yShield,
                       "stroke=\"#333333\" stroke-width=\"4\""));
    svg.push_back(Line(elevation.X(openingToM), yShield, elevation.X(rightM), yShield,
                       "stroke=\"#333333\" stroke-width=\"4\""));
  }
  for (const double edgeM : {openingFromM, openingToM}) {
    svg.push_back(Line(elevation.X(0.0), elevation.Y(0.0), elevation.X(edgeM), yShield,
                       "stroke=\"#d62728\" stroke-dasharray=\"4 3\""));
  }
  // The height of the lower face of the shield, as a dimension at the left.
  // The label runs up along the line.
  const double dimensionX = elevation.left + 18.0;
  svg.push_back(Line(dimensionX, elevation.Y(0.0), dimensionX, yShield, "stroke=\"#333333\""));
  for (const double end : {elevation.Y(0.0), yShield}) {
    svg.push_back(Line(dimensionX - 4, end, dimensionX + 4, end, "stroke=\"#333333\""));
  }
  // The transform moves the origin beside the middle of the dimension line and then turns the
  // text, so the label needs no x or y and is centred on the line by its middle anchor.
  svg.push_back("<text transform=\"translate(" + Number(dimensionX - 4) + "," +
                Number((yShield + elevation.Y(0.0)) / 2.0) +
                ") rotate(-90)\" text-anchor=\"middle\">" + XmlText(Metres(shieldM)) + "</text>");
  // The detectors' height, with the direction to them.
  const double yDetector = elevation.Y(detectorM);
  svg.push_back(Line(elevation.left, yDetector, elevation.left + elevation.width, yDetector,
                     "stroke=\"#1f77b4\" stroke-dasharray=\"6 3\""));
  // Its key under the panel, clear of the drawing.
  const double keyY = elevation.top + elevation.height + 16.0;
  // The key's baseline is at 34 + 230 + 16 = 280, between the panel's lower edge at 264 and the
  // heading of the detector axis at 310.
  svg.push_back(Line(elevation.left, keyY - 4, elevation.left + 24, keyY - 4,
                     "stroke=\"#1f77b4\" stroke-dasharray=\"6 3\""));
  // The sign is told in words and the number printed without it: -2 gives "2.00 m below", while
  // zero reads as "above".
  svg.push_back(Text(elevation.left + 30, keyY,
                     "detectors, " + Metres(std::abs(detectorM)) +
                         (detectorM < 0.0 ? " below" : " above") + " the source, to the right",
                     "start", " fill=\"#1f77b4\""));
  // The source.
  svg.push_back("<circle id=\"" + XmlText(id) + "-source\" cx=\"" + Number(elevation.X(0.0)) +
                "\" cy=\"" + Number(elevation.Y(0.0)) + "\" r=\"4\" fill=\"#d62728\"/>");
  svg.push_back(Text(elevation.X(0.0) + 7, elevation.Y(0.0) + 12, "source"));
  // A scale bar of a round length.
  const double barM =
      std::pow(10.0, std::floor(std::log10(elevation.width / 4.0 / elevation.scale)));
  // The bar's length is the largest power of ten that fits in a quarter of the panel's width. At
  // 24.3 units per metre a quarter is 3.5 m, so the bar shows 1 m; it is always longer than a
  // tenth of that quarter.
  svg.push_back(Line(elevation.left + 8, elevation.top + elevation.height - 10,
                     elevation.left + 8 + barM * elevation.scale,
                     elevation.top + elevation.height - 10, "stroke=\"black\" stroke-width=\"2\""));
  char bar[32];
  std::snprintf(bar, sizeof bar, "%g m", barM);
  svg.push_back(Text(elevation.left + 12 + barM * elevation.scale,
                     elevation.top + elevation.height - 6, bar));
  svg.push_back("</g>");

  // Plan: the opening seen from above, x towards the detectors.
  Panel plan{400.0, 34.0, 340.0, 230.0};
  // The plan has its own scale, set by the shorter side of the panel: with halfWidthM = 7 it is
  // 230 / 14 = 16.4 units per metre, not the elevation's 24.3.
  plan.scale = std::min(plan.width, plan.height) / (2.0 * halfWidthM);
  plan.originX = plan.left + plan.width / 2.0;
  plan.originY = plan.top + plan.height / 2.0;
  svg.push_back(
      Text(plan.left, 18, "Plan from above (to scale)", "start", " font-weight=\"bold\""));
  svg.push_back("<g id=\"" + XmlText(id) + "-plan\">");
  // Uses the same test as the slab loop above, so the tint and the note about the slabs appear
  // exactly when the elevation shows a slab.
  const bool shielded =
      (problem.shieldMaterial[0] != Material::None && problem.shieldThicknessCm[0] > 0.0) ||
      (problem.shieldMaterial[1] != Material::None && problem.shieldThicknessCm[1] > 0.0);
  svg.push_back("<rect x=\"" + Number(plan.left) + "\" y=\"" + Number(plan.top) + "\" width=\"" +
                Number(plan.width) + "\" height=\"" + Number(plan.height) + "\" fill=\"" +
                (shielded ? "#eeebe4" : "#f7fbff") + "\" stroke=\"#999999\"/>");
  if (problem.collimationType == CollimationKind::Silo) {
    // The silo's extent is symmetric about the axis, so openingToM is also the radius. The white
    // fill covers the tint and shows the opening as uncovered.
    svg.push_back("<circle cx=\"" + Number(plan.X(0.0)) + "\" cy=\"" + Number(plan.Y(0.0)) +
                  "\" r=\"" + Number(openingToM * plan.scale) +
                  "\" fill=\"#ffffff\" stroke=\"#333333\" stroke-width=\"3\"/>");
  } else {
    std::string points;
    // The vertices keep their stored order, and an SVG polygon closes itself, so the first is not
    // repeated at the end. Plan::Y turns the y axis to point up the page.
    for (int i = 0; i < problem.polygonVertexCount; ++i) {
      // Piece by piece: GCC 12 takes "text" + std::string for an overlapping copy.
      if (i > 0) {
        points += ' ';
      }
      points += Number(plan.X(problem.polygonXM[i]));
      points += ',';
      points += Number(plan.Y(problem.polygonYM[i]));
    }
    svg.push_back("<polygon points=\"" + points +
                  "\" fill=\"#ffffff\" stroke=\"#333333\" stroke-width=\"3\"/>");
  }
  svg.push_back("<circle cx=\"" + Number(plan.X(0.0)) + "\" cy=\"" + Number(plan.Y(0.0)) +
                "\" r=\"4\" fill=\"#d62728\"/>");
  // Starts 8 units from the centre to clear the source's dot, whose radius is 4.
  svg.push_back(Line(plan.X(0.0) + 8, plan.Y(0.0), plan.left + plan.width - 6, plan.Y(0.0),
                     "stroke=\"#1f77b4\" stroke-dasharray=\"6 3\""));
  svg.push_back(Text(plan.left + plan.width - 6, plan.Y(0.0) + 14, "x: to the detectors \u2192",
                     "end", " fill=\"#1f77b4\""));
  char opening[160];
  if (problem.collimationType == CollimationKind::Silo) {
    std::snprintf(opening, sizeof opening, "silo opening: radius %.2f m, half-angle %.2f deg",
                  openingToM, problem.collimationHalfAngle);
  } else {
    std::snprintf(opening, sizeof opening, "polygon of %d vertices, half-angle %.2f deg",
                  problem.polygonVertexCount, problem.collimationHalfAngle);
  }
  svg.push_back(Text(plan.left + 4, plan.top + plan.height - 8, opening));
  if (!vertexFile.empty()) {
    svg.push_back(Text(plan.left + 4, plan.top + 14, "vertices from " + vertexFile));
  }
  if (shielded) {
    svg.push_back(
        Text(plan.left + plan.width - 4, plan.top + 14, "the slabs cover the whole plan", "end"));
  }
  svg.push_back("</g>");

  // The detectors along their own axis (another scale).
  const int count = static_cast<int>(distancesM.size());
  double farM = 0.0;
  for (const double distanceM : distancesM) {
    farM = std::max(farM, distanceM);
  }
  const double axisLeft = 40.0;
  const double axisRight = kWidth - 40.0;
  const double axisY = 352.0;
  const auto at = [&](double distanceM) {
    // Maps 0 to 40 and the farthest detector to 720: with farM = 1000, 250 m lands at 40 + 0.25 *
    // 680 = 210. When farM is 0 the test avoids dividing zero by zero and puts everything at the
    // left end.
    return axisLeft + (farM > 0.0 ? distanceM / farM : 0.0) * (axisRight - axisLeft);
  };
  svg.push_back(Text(20.0, 310.0,
                     "Detector distances from the source axis (" + std::to_string(count) +
                         " detectors, another scale)",
                     "start", " font-weight=\"bold\""));
  svg.push_back("<g id=\"" + XmlText(id) + "-detectors\">");
  svg.push_back(Line(axisLeft, axisY, axisRight, axisY, "stroke=\"black\""));
  svg.push_back("<circle cx=\"" + Number(axisLeft) + "\" cy=\"" + Number(axisY) +
                "\" r=\"4\" fill=\"#d62728\"/>");
  svg.push_back(Text(axisLeft, axisY + 18, "0", "middle"));
  for (int k = 0; k < count; ++k) {
    // A triangle whose tip points down at the distance, 2 units above the axis; the path is
    // relative after its first point, so only the tip depends on the detector.
    svg.push_back("<path d=\"M" + Number(at(distancesM[k])) + " " + Number(axisY - 2) +
                  "l-5 -9h10z\" fill=\"#1f77b4\"/>");
  }
  // The labels from the farthest inwards, each at least kLabelGap from the
  // last one drawn and from the source's 0, so that none overlaps another.
  constexpr double kLabelGap = 40.0;
  // Infinity lets the farthest detector pass the gap test, so it is labelled first.
  double lastLabelX = std::numeric_limits<double>::infinity();
  for (int k = count - 1; k >= 0; --k) {
    const double px = at(distancesM[k]);
    // Relies on ascending distances. For 900, 960 and 1000 m the positions are 652, 692.8 and 720:
    // 1000 is labelled, 960 is only 27.2 away and is not, 900 is 68 away and is. The gap kept to
    // the source's 0 is half as wide, 20 units. Detectors without a label still have their marker.
    if (lastLabelX - px >= kLabelGap && px - axisLeft >= kLabelGap / 2) {
      char label[32];
      std::snprintf(label, sizeof label, "%g", distancesM[k]);
      svg.push_back(Text(px, axisY + 18, label, "middle"));
      lastLabelX = px;
    }
  }
  svg.push_back(Text(axisRight, axisY + 34, "m", "end"));
  svg.push_back("</g>");
  svg.push_back("</svg>");
  return svg;
}

}  // namespace doril
