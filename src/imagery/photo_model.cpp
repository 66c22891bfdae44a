// The photograph's shape list and the creation functions that fill it.
#include "imagery/photo_model.hpp"

#include <cmath>
#include <cstring>

#include "util/float_math.hpp"

// Centres and radii of the face ellipses, indexed by figure number and not by painting order.
// Figure 1, for example, covers x 796..956 and y 140..376 before its soft edge. shape_add_head
// reads its geometry from here alone, so moving a head means changing this table; the numbers
// repeated in the head rows of model_rows have no effect. The zero entry is also what an
// out-of-range figure falls back to.
const float figure_heads[photo_figure_count + 1][4] = {
    {0.0f, 0.0f, 0.0f, 0.0f},          {876.0f, 258.0f, 80.0f, 118.0f},   {1290.0f, 302.0f, 80.0f, 110.0f},
    {1690.0f, 478.0f, 100.0f, 138.0f}, {420.0f, 578.0f, 86.0f, 112.0f},   {690.0f, 506.0f, 66.0f, 90.0f},
    {612.0f, 870.0f, 76.0f, 94.0f},    {1080.0f, 682.0f, 110.0f, 142.0f}, {1410.0f, 736.0f, 78.0f, 98.0f},
};

namespace {

// The whole mutable state of the model in one struct, whose member initialisers describe an empty
// list. Clearing is therefore a plain assignment of a fresh value, and a field added here is reset
// too as long as it has an initialiser.
struct PhotoModelState {
    // Fixed storage that never moves, so a Shape pointer from a creation function stays valid
    // while more shapes are added. The 78 rows leave 42 free slots.
    Shape shapes[max_shapes] = {};
    // Entries 0..count-1 are the list, and count stays within 0..max_shapes because append is the
    // one place that raises it.
    int count = 0;
    // Handed out once the list is full; never part of the list, so never drawn.
    Shape spare = {};
};
PhotoModelState model;

// One shape of the photograph as it is created. Ellipse geometry: centre x, centre y,
// radius x, radius y, angle in degrees. Polygon geometry: `vertices` (x, y) pairs. A head
// row is made from the head table; its geometry repeats that table for the reader.
struct Row {
    // Not the same numbering as Shape::kind, which knows just 0 and 1: a head row ends up as kind
    // 0 with is_head set.
    enum Kind { ellipse, polygon, head };
    // Becomes the shape's group, and for a head row also selects the entry of figure_heads.
    int figure;
    // Used for ellipse and polygon rows; a head row gets its material and tone from shape_add_head
    // instead.
    PhotoMaterial material;
    float tone;
    Kind kind;
    // Number of (x, y) pairs in use in geometry, 0 for ellipses and heads. It must agree with the
    // pairs written in the row, since unfilled geometry entries are zero and would count as
    // vertices at the origin.
    int vertices;
    // Sixteen floats hold at most 8 vertices, which is below max_polygon_vertices, so no row loses
    // vertices when it is copied. A longer polygon needs this array enlarged.
    float geometry[16];
    float edge;
    // This and shade_width replace the defaults of the creation functions for each row, heads
    // included.
    float shade_depth;
    float shade_width;
    // Fills the first two of the three extra values in Shape; the third keeps the zero that append
    // gave it.
    float extra[2];
};

// The 78 shapes in painting order: figures 1, 2, 3, 5, 4, 7, 8, 6, each ending with its
// head. Hair with extra[0] = 1 is light hair; stripes take the stripe period and strength;
// ribbed cloth the y of its light band.
constexpr Row model_rows[] = {
    {1,
     material_weave,
     0.12f,
     Row::polygon,
     8,
     {616.0f, 560.0f, 706.0f, 440.0f, 815.0f, 398.0f, 937.0f, 398.0f, 1046.0f, 440.0f, 1136.0f, 560.0f, 1140.0f,
      1400.0f, 612.0f, 1400.0f},
     3.0f,
     0.35f,
     90.0f,
     {0.0f, 0.0f}},  // 1
    {1,
     material_plain,
     0.7f,
     Row::polygon,
     5,
     {815.0f, 398.0f, 940.0f, 398.0f, 905.0f, 560.0f, 878.0f, 600.0f, 850.0f, 560.0f},
     3.0f,
     0.15f,
     60.0f,
     {0.0f, 0.0f}},  // 2
    {1,
     material_skin,
     0.52f,
     Row::polygon,
     4,
     {830.0f, 330.0f, 922.0f, 330.0f, 930.0f, 420.0f, 822.0f, 420.0f},
     3.0f,
     0.35f,
     30.0f,
     {0.0f, 0.0f}},  // 3
    {1,
     material_plain,
     0.8f,
     Row::polygon,
     4,
     {812.0f, 392.0f, 876.0f, 440.0f, 850.0f, 470.0f, 800.0f, 420.0f},
     3.0f,
     0.2f,
     20.0f,
     {0.0f, 0.0f}},  // 4
    {1,
     material_plain,
     0.78f,
     Row::polygon,
     4,
     {940.0f, 392.0f, 876.0f, 440.0f, 902.0f, 470.0f, 952.0f, 420.0f},
     3.0f,
     0.2f,
     20.0f,
     {0.0f, 0.0f}},  // 5
    {1,
     material_diagonal,
     0.55f,
     Row::polygon,
     5,
     {866.0f, 432.0f, 888.0f, 432.0f, 902.0f, 560.0f, 878.0f, 598.0f, 856.0f, 560.0f},
     3.0f,
     0.2f,
     15.0f,
     {0.0f, 0.0f}},  // 6
    {1,
     material_hair,
     0.1f,
     Row::ellipse,
     0,
     {880.0f, 170.0f, 118.0f, 98.0f, -6.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 7
    {1,
     material_hair,
     0.09f,
     Row::ellipse,
     0,
     {800.0f, 230.0f, 30.0f, 80.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 8
    {1,
     material_hair,
     0.09f,
     Row::ellipse,
     0,
     {958.0f, 225.0f, 26.0f, 70.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 9
    {1,
     material_face,
     0.92f,
     Row::head,
     0,
     {876.0f, 258.0f, 80.0f, 118.0f, 0.0f},
     9.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 10
    {2,
     material_hair,
     0.62f,
     Row::ellipse,
     0,
     {1296.0f, 228.0f, 104.0f, 92.0f, 4.0f},
     3.0f,
     0.25f,
     40.0f,
     {1.0f, 0.0f}},  // 11
    {2,
     material_skin,
     0.55f,
     Row::polygon,
     4,
     {1245.0f, 380.0f, 1335.0f, 380.0f, 1345.0f, 470.0f, 1238.0f, 470.0f},
     3.0f,
     0.35f,
     30.0f,
     {0.0f, 0.0f}},  // 12
    {2,
     material_skin,
     0.57f,
     Row::ellipse,
     0,
     {1292.0f, 462.0f, 58.0f, 26.0f, 0.0f},
     3.0f,
     0.2f,
     40.0f,
     {0.0f, 0.0f}},  // 13
    {2,
     material_plain,
     0.16f,
     Row::polygon,
     8,
     {1095.0f, 600.0f, 1150.0f, 500.0f, 1235.0f, 456.0f, 1345.0f, 456.0f, 1430.0f, 500.0f, 1485.0f, 600.0f, 1495.0f,
      1400.0f, 1085.0f, 1400.0f},
     3.0f,
     0.35f,
     90.0f,
     {0.0f, 0.0f}},  // 14
    {2,
     material_face,
     0.92f,
     Row::head,
     0,
     {1290.0f, 302.0f, 80.0f, 110.0f, 0.0f},
     9.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 15
    {3,
     material_skin,
     0.5f,
     Row::polygon,
     4,
     {1630.0f, 560.0f, 1750.0f, 560.0f, 1760.0f, 650.0f, 1625.0f, 650.0f},
     3.0f,
     0.35f,
     30.0f,
     {0.0f, 0.0f}},  // 16
    {3,
     material_stripes,
     0.66f,
     Row::polygon,
     4,
     {1625.0f, 612.0f, 1765.0f, 612.0f, 1800.0f, 1100.0f, 1590.0f, 1100.0f},
     3.0f,
     0.2f,
     60.0f,
     {15.0f, -0.3f}},  // 17
    {3,
     material_plain,
     0.1f,
     Row::polygon,
     6,
     {1530.0f, 720.0f, 1600.0f, 650.0f, 1655.0f, 640.0f, 1690.0f, 900.0f, 1650.0f, 1400.0f, 1520.0f, 1400.0f},
     3.0f,
     0.3f,
     70.0f,
     {0.0f, 0.0f}},  // 18
    {3,
     material_plain,
     0.11f,
     Row::polygon,
     7,
     {1735.0f, 640.0f, 1790.0f, 630.0f, 1890.0f, 690.0f, 1945.0f, 800.0f, 1950.0f, 1400.0f, 1760.0f, 1400.0f, 1700.0f,
      900.0f},
     3.0f,
     0.3f,
     70.0f,
     {0.0f, 0.0f}},  // 19
    {3,
     material_skin,
     0.6f,
     Row::ellipse,
     0,
     {1690.0f, 430.0f, 122.0f, 120.0f, 0.0f},
     3.0f,
     0.3f,
     60.0f,
     {0.0f, 0.0f}},  // 20
    {3,
     material_hair,
     0.3f,
     Row::ellipse,
     0,
     {1596.0f, 452.0f, 13.0f, 34.0f, 18.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 21
    {3,
     material_hair,
     0.3f,
     Row::ellipse,
     0,
     {1784.0f, 452.0f, 13.0f, 34.0f, -18.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 22
    {3,
     material_skin,
     0.56f,
     Row::ellipse,
     0,
     {1586.0f, 522.0f, 16.0f, 34.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 23
    {3,
     material_skin,
     0.56f,
     Row::ellipse,
     0,
     {1795.0f, 522.0f, 16.0f, 34.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 24
    {3,
     material_skin,
     0.58f,
     Row::ellipse,
     0,
     {1730.0f, 1225.0f, 95.0f, 44.0f, -8.0f},
     3.0f,
     0.4f,
     40.0f,
     {0.0f, 0.0f}},  // 25
    {3,
     material_skin,
     0.54f,
     Row::ellipse,
     0,
     {1860.0f, 1195.0f, 50.0f, 40.0f, 0.0f},
     3.0f,
     0.4f,
     40.0f,
     {0.0f, 0.0f}},  // 26
    {3,
     material_face,
     0.92f,
     Row::head,
     0,
     {1690.0f, 478.0f, 100.0f, 138.0f, 0.0f},
     9.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 27
    {5,
     material_plain,
     0.09f,
     Row::polygon,
     7,
     {545.0f, 720.0f, 610.0f, 640.0f, 680.0f, 622.0f, 760.0f, 628.0f, 830.0f, 700.0f, 845.0f, 1100.0f, 540.0f, 1100.0f},
     3.0f,
     0.3f,
     60.0f,
     {0.0f, 0.0f}},  // 28
    {5,
     material_plain,
     0.82f,
     Row::polygon,
     5,
     {660.0f, 612.0f, 722.0f, 612.0f, 712.0f, 700.0f, 690.0f, 730.0f, 668.0f, 700.0f},
     3.0f,
     0.15f,
     15.0f,
     {0.0f, 0.0f}},  // 29
    {5,
     material_plain,
     0.22f,
     Row::polygon,
     5,
     {684.0f, 620.0f, 698.0f, 620.0f, 704.0f, 700.0f, 690.0f, 725.0f, 678.0f, 700.0f},
     3.0f,
     0.1f,
     60.0f,
     {0.0f, 0.0f}},  // 30
    {5,
     material_skin,
     0.52f,
     Row::polygon,
     4,
     {662.0f, 566.0f, 720.0f, 566.0f, 726.0f, 630.0f, 656.0f, 630.0f},
     3.0f,
     0.35f,
     25.0f,
     {0.0f, 0.0f}},  // 31
    {5,
     material_hair,
     0.11f,
     Row::ellipse,
     0,
     {690.0f, 446.0f, 86.0f, 70.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 32
    {5,
     material_skin,
     0.54f,
     Row::ellipse,
     0,
     {622.0f, 512.0f, 14.0f, 26.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 33
    {5,
     material_skin,
     0.54f,
     Row::ellipse,
     0,
     {758.0f, 512.0f, 14.0f, 26.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 34
    {5,
     material_face,
     0.92f,
     Row::head,
     0,
     {690.0f, 506.0f, 66.0f, 90.0f, 0.0f},
     9.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 35
    {4,
     material_hair,
     0.12f,
     Row::ellipse,
     0,
     {420.0f, 535.0f, 118.0f, 105.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 36
    {4,
     material_hair,
     0.12f,
     Row::ellipse,
     0,
     {328.0f, 612.0f, 38.0f, 70.0f, 6.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 37
    {4,
     material_hair,
     0.12f,
     Row::ellipse,
     0,
     {512.0f, 612.0f, 38.0f, 70.0f, -6.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 38
    {4,
     material_skin,
     0.5f,
     Row::polygon,
     4,
     {372.0f, 660.0f, 466.0f, 660.0f, 474.0f, 730.0f, 366.0f, 730.0f},
     3.0f,
     0.35f,
     30.0f,
     {0.0f, 0.0f}},  // 39
    {4,
     material_plain,
     0.36f,
     Row::polygon,
     8,
     {187.0f, 850.0f, 248.0f, 752.0f, 354.0f, 714.0f, 486.0f, 714.0f, 592.0f, 752.0f, 653.0f, 850.0f, 671.0f, 1400.0f,
      169.0f, 1400.0f},
     3.0f,
     0.3f,
     90.0f,
     {0.0f, 0.0f}},  // 40
    {4,
     material_skin,
     0.56f,
     Row::ellipse,
     0,
     {520.0f, 1240.0f, 90.0f, 45.0f, 10.0f},
     3.0f,
     0.35f,
     40.0f,
     {0.0f, 0.0f}},  // 41
    {4,
     material_face,
     0.92f,
     Row::head,
     0,
     {420.0f, 578.0f, 86.0f, 112.0f, 0.0f},
     9.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 42
    {7,
     material_hair,
     0.7f,
     Row::ellipse,
     0,
     {1084.0f, 598.0f, 124.0f, 102.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {1.0f, 0.0f}},  // 43
    {7,
     material_skin,
     0.55f,
     Row::polygon,
     4,
     {1025.0f, 790.0f, 1135.0f, 790.0f, 1145.0f, 880.0f, 1015.0f, 880.0f},
     3.0f,
     0.35f,
     35.0f,
     {0.0f, 0.0f}},  // 44
    {7,
     material_stripes,
     0.1f,
     Row::polygon,
     8,
     {830.0f, 1000.0f, 880.0f, 890.0f, 1000.0f, 850.0f, 1160.0f, 850.0f, 1280.0f, 890.0f, 1320.0f, 1000.0f, 1335.0f,
      1400.0f, 820.0f, 1400.0f},
     3.0f,
     0.35f,
     90.0f,
     {11.0f, 0.22f}},  // 45
    {7,
     material_stripes,
     0.13f,
     Row::polygon,
     6,
     {1000.0f, 860.0f, 1090.0f, 900.0f, 1270.0f, 900.0f, 1170.0f, 1120.0f, 1080.0f, 1400.0f, 980.0f, 1400.0f},
     3.0f,
     0.25f,
     40.0f,
     {9.0f, 0.18f}},  // 46
    {7,
     material_plain,
     0.7f,
     Row::ellipse,
     0,
     {1128.0f, 1040.0f, 9.0f, 8.0f, 0.0f},
     3.0f,
     0.4f,
     6.0f,
     {0.0f, 0.0f}},  // 47
    {7,
     material_plain,
     0.7f,
     Row::ellipse,
     0,
     {1115.0f, 1110.0f, 9.0f, 8.0f, 0.0f},
     3.0f,
     0.4f,
     6.0f,
     {0.0f, 0.0f}},  // 48
    {7,
     material_face,
     0.92f,
     Row::head,
     0,
     {1080.0f, 682.0f, 110.0f, 142.0f, 0.0f},
     9.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 49
    {8,
     material_hair,
     0.12f,
     Row::ellipse,
     0,
     {1412.0f, 700.0f, 94.0f, 78.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 50
    {8,
     material_hair,
     0.12f,
     Row::ellipse,
     0,
     {1335.0f, 780.0f, 26.0f, 60.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 51
    {8,
     material_hair,
     0.12f,
     Row::ellipse,
     0,
     {1490.0f, 780.0f, 26.0f, 60.0f, 0.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 52
    {8,
     material_plain,
     0.68f,
     Row::ellipse,
     0,
     {1492.0f, 652.0f, 30.0f, 21.0f, 30.0f},
     3.0f,
     0.35f,
     15.0f,
     {0.0f, 0.0f}},  // 53
    {8,
     material_plain,
     0.64f,
     Row::ellipse,
     0,
     {1515.0f, 680.0f, 27.0f, 19.0f, -40.0f},
     3.0f,
     0.35f,
     15.0f,
     {0.0f, 0.0f}},  // 54
    {8,
     material_plain,
     0.58f,
     Row::ellipse,
     0,
     {1500.0f, 666.0f, 10.0f, 9.0f, 0.0f},
     3.0f,
     0.3f,
     6.0f,
     {0.0f, 0.0f}},  // 55
    {8,
     material_skin,
     0.54f,
     Row::polygon,
     4,
     {1380.0f, 815.0f, 1442.0f, 815.0f, 1448.0f, 880.0f, 1374.0f, 880.0f},
     3.0f,
     0.35f,
     25.0f,
     {0.0f, 0.0f}},  // 56
    {8,
     material_plain,
     0.5f,
     Row::polygon,
     7,
     {1262.0f, 980.0f, 1310.0f, 890.0f, 1400.0f, 866.0f, 1500.0f, 880.0f, 1555.0f, 960.0f, 1595.0f, 1400.0f, 1240.0f,
      1400.0f},
     3.0f,
     0.3f,
     70.0f,
     {0.0f, 0.0f}},  // 57
    {8,
     material_plain,
     0.24f,
     Row::ellipse,
     0,
     {1415.0f, 960.0f, 13.0f, 13.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 58
    {8,
     material_plain,
     0.86f,
     Row::ellipse,
     0,
     {1415.0f, 960.0f, 8.0f, 8.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 59
    {8,
     material_plain,
     0.24f,
     Row::ellipse,
     0,
     {1415.0f, 1020.0f, 13.0f, 13.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 60
    {8,
     material_plain,
     0.86f,
     Row::ellipse,
     0,
     {1415.0f, 1020.0f, 8.0f, 8.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 61
    {8,
     material_plain,
     0.24f,
     Row::ellipse,
     0,
     {1415.0f, 1080.0f, 13.0f, 13.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 62
    {8,
     material_plain,
     0.86f,
     Row::ellipse,
     0,
     {1415.0f, 1080.0f, 8.0f, 8.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 63
    {8,
     material_plain,
     0.24f,
     Row::ellipse,
     0,
     {1415.0f, 1140.0f, 13.0f, 13.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 64
    {8,
     material_plain,
     0.86f,
     Row::ellipse,
     0,
     {1415.0f, 1140.0f, 8.0f, 8.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 65
    {8,
     material_plain,
     0.24f,
     Row::ellipse,
     0,
     {1415.0f, 1200.0f, 13.0f, 13.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 66
    {8,
     material_plain,
     0.86f,
     Row::ellipse,
     0,
     {1415.0f, 1200.0f, 8.0f, 8.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 67
    {8,
     material_plain,
     0.24f,
     Row::ellipse,
     0,
     {1415.0f, 1260.0f, 13.0f, 13.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 68
    {8,
     material_plain,
     0.86f,
     Row::ellipse,
     0,
     {1415.0f, 1260.0f, 8.0f, 8.0f, 0.0f},
     4.0f,
     0.0f,
     40.0f,
     {0.0f, 0.0f}},  // 69
    {8,
     material_plain,
     0.9f,
     Row::ellipse,
     0,
     {1372.0f, 884.0f, 52.0f, 26.0f, 12.0f},
     3.0f,
     0.15f,
     15.0f,
     {0.0f, 0.0f}},  // 70
    {8,
     material_plain,
     0.9f,
     Row::ellipse,
     0,
     {1456.0f, 884.0f, 52.0f, 26.0f, -12.0f},
     3.0f,
     0.15f,
     15.0f,
     {0.0f, 0.0f}},  // 71
    {8,
     material_face,
     0.92f,
     Row::head,
     0,
     {1410.0f, 736.0f, 78.0f, 98.0f, 0.0f},
     9.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 72
    {6,
     material_plain,
     0.14f,
     Row::polygon,
     4,
     {440.0f, 1240.0f, 720.0f, 1240.0f, 730.0f, 1400.0f, 430.0f, 1400.0f},
     3.0f,
     0.3f,
     60.0f,
     {0.0f, 0.0f}},  // 73
    {6,
     material_ribbed,
     0.3f,
     Row::polygon,
     7,
     {450.0f, 980.0f, 520.0f, 935.0f, 610.0f, 925.0f, 705.0f, 935.0f, 775.0f, 990.0f, 805.0f, 1300.0f, 430.0f, 1300.0f},
     3.0f,
     0.3f,
     70.0f,
     {1005.0f, 0.0f}},  // 74
    {6,
     material_hair,
     0.16f,
     Row::ellipse,
     0,
     {606.0f, 808.0f, 84.0f, 60.0f, -5.0f},
     3.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 75
    {6,
     material_skin,
     0.6f,
     Row::ellipse,
     0,
     {470.0f, 1185.0f, 34.0f, 26.0f, 0.0f},
     3.0f,
     0.35f,
     40.0f,
     {0.0f, 0.0f}},  // 76
    {6,
     material_skin,
     0.6f,
     Row::ellipse,
     0,
     {560.0f, 1240.0f, 40.0f, 26.0f, 0.0f},
     3.0f,
     0.35f,
     40.0f,
     {0.0f, 0.0f}},  // 77
    {6,
     material_face,
     0.92f,
     Row::head,
     0,
     {612.0f, 870.0f, 76.0f, 94.0f, 0.0f},
     9.0f,
     0.25f,
     40.0f,
     {0.0f, 0.0f}},  // 78
};

// Hands out the next list slot, cleared, or the spare record when the list is full. The result is
// never null, which is why the creation functions write through it without a check. Slots are
// given in call order, and that order is the painting order.
Shape* append() {
    if (model.count >= max_shapes) {
        // The spare is reused by every overflowing call, so it is cleared each time to keep values
        // of the previous one from showing through. Two such calls return the same pointer, and
        // the second wipes what the first wrote.
        std::memset(&model.spare, 0, sizeof model.spare);
        return &model.spare;
    }
    // The slot counts as part of the list from this moment, before the caller has filled it in.
    Shape* s = &model.shapes[model.count++];
    // The creation functions set only the fields of their own kind and rely on this for the rest,
    // such as is_head, extra and the vertex count of an ellipse.
    std::memset(s, 0, sizeof *s);
    return s;
}

// Derives the edge normals and offsets from the vertices, which must already be stored. Take the
// square (0,0), (10,0), (10,10), (0,10): the area sum is 200, so edge 1 from (10,0) to (10,10)
// gets normal (1,0) and offset 10. The centre (5,5) then lies at 5 - 10 = -5 from that edge,
// negative meaning inside.
void polygon_normals(Shape* s) {
    const int n = s->vertex_count;
    // Sums to twice the signed area. It is never halved because only its sign is used, to tell the
    // winding order.
    float area = 0.0f;
    for (int i = 0; i < n; ++i) {
        // The modulo joins the last vertex back to vertex 0, so callers must not repeat the first
        // vertex at the end; doing so would add an edge of zero length.
        const int j = (i + 1) % n;
        area += s->vx[i] * s->vy[j] - s->vx[j] * s->vy[i];
    }
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const float dx = s->vx[j] - s->vx[i];
        const float dy = s->vy[j] - s->vy[i];
        float len = std::sqrt(dx * dx + dy * dy);
        // Written as a negated comparison so that a NaN length also counts as degenerate; len <=
        // 0.001f would be false for NaN.
        const bool degenerate = !(len > 0.001f);
        if (degenerate) len = 0.001f;  // two equal vertices: no division by zero
        // The winding decides which side is outside; either order yields outward normals.
        if (area <= 0.0f) {
            s->nx[i] = -dy / len;
            s->ny[i] = dx / len;
        } else {
            s->nx[i] = dy / len;
            s->ny[i] = -dx / len;
        }
        // The edge's start vertex lies on its line, so its dot product with the normal is the
        // line's offset from the origin; the end vertex would give the same value apart from
        // rounding.
        s->nd[i] = s->nx[i] * s->vx[i] + s->ny[i] * s->vy[i];
        // An edge too short to have a direction bounds nothing. With its offset it would
        // give distance 0 (or a scaled one) everywhere and hide the polygon's inside, so
        // its term is pushed below any real distance; the other edges bound the shape.
        if (degenerate) s->nd[i] = 1e9f;
    }
}

}  // namespace

// Recomputes the box from the current geometry and edge width. Nothing updates it by itself, so it
// has to be called again after a change to edge, centre, radii or vertices; the shading fields do
// not affect it.
void shape_update_bounds(Shape* s) {
    const float pad = s->edge + 2.0f;
    if (s->kind == 0) {
        // The larger radius is used in both directions, which contains the ellipse at every angle
        // without looking at the rotation. Shape 7 has centre (880, 170), radii 118 and 98 and
        // edge 3, so its half-size is 118 + 5 = 123 and its box is x 757..1003, y 47..293.
        const float r = s->rx > s->ry ? s->rx : s->ry;
        s->x_min = s->cx - (r + pad);
        s->x_max = s->cx + (r + pad);
        s->y_min = s->cy - (r + pad);
        s->y_max = s->cy + (r + pad);
        return;
    }
    // Without vertices there is no extent to measure, so the box shrinks to the origin and gets no
    // padding.
    if (s->vertex_count <= 0) {
        s->x_min = s->x_max = s->y_min = s->y_max = 0.0f;
        return;
    }
    // Starts from vertex 0 and not from zero, otherwise every box would stretch to the origin.
    float x0 = s->vx[0], x1 = s->vx[0], y0 = s->vy[0], y1 = s->vy[0];
    for (int i = 1; i < s->vertex_count; ++i) {
        if (s->vx[i] < x0) x0 = s->vx[i];
        if (s->vx[i] > x1) x1 = s->vx[i];
        if (s->vy[i] < y0) y0 = s->vy[i];
        if (s->vy[i] > y1) y1 = s->vy[i];
    }
    // The padding is added once the extremes are known. Shape 3 spans x 822..930 and y 330..420;
    // with edge 3 the box becomes x 817..935, y 325..425.
    s->x_min = x0 - pad;
    s->x_max = x1 + pad;
    s->y_min = y0 - pad;
    s->y_max = y1 + pad;
}

// Appends an ellipse with default edge and shading and returns it, so the caller can adjust the
// fields afterwards, as shape_add_head and build_photo_model do. A caller that changes edge must
// refresh the bounds.
Shape* shape_add_ellipse(int group, PhotoMaterial material, float tone, float cx, float cy, float rx, float ry,
                         float angle_degrees) {
    Shape* s = append();
    s->kind = 0;
    s->material = material;
    // The cast keeps the low eight bits only, so a group outside 0..255 wraps.
    s->group = static_cast<uint8_t>(group);
    s->tone = tone;
    s->edge = 3.0f;
    s->shade_depth = 0.25f;
    s->shade_width = 40.0f;
    s->cx = cx;
    s->cy = cy;
    s->rx = rx;
    s->ry = ry;
    // Degrees to radians. Only the cosine and sine are stored, not the angle, so turning a shape
    // later means replacing both.
    const float a = angle_degrees * 3.14159265f / 180.0f;
    s->cos_angle = math_cosf(a);
    s->sin_angle = math_sinf(a);
    // Computed here and nowhere else: code that changes rx or ry afterwards must set this as well,
    // because shape_update_bounds does not.
    s->r_min = rx < ry ? rx : ry;
    shape_update_bounds(s);
    return s;
}

// Appends a polygon and copies its vertices, so the caller's array need not outlive the call. The
// vertices may run in either direction, since polygon_normals works out the winding.
Shape* shape_add_polygon(int group, PhotoMaterial material, float tone, int n, const float* vertices) {
    Shape* s = append();
    s->kind = 1;
    s->material = material;
    s->group = static_cast<uint8_t>(group);
    s->tone = tone;
    s->edge = 3.0f;
    s->shade_depth = 0.3f;
    s->shade_width = 60.0f;
    // Surplus vertices are dropped from the end, and the closing edge then runs from the last one
    // kept to vertex 0.
    if (n > max_polygon_vertices) n = max_polygon_vertices;
    // A negative count or a null array gives a polygon without vertices. It still takes a slot in
    // the list, so the caller gets a usable record and the count goes up.
    if (n < 0 || !vertices) n = 0;
    s->vertex_count = n;
    for (int i = 0; i < n; ++i) {
        // Unpacks the flat x, y sequence: vertex 3 comes from elements 6 and 7.
        s->vx[i] = vertices[2 * i];
        s->vy[i] = vertices[2 * i + 1];
    }
    // Has to follow the copy loop, because normals and offsets are computed from the stored
    // vertices.
    if (n > 0) polygon_normals(s);
    shape_update_bounds(s);
    return s;
}

Shape* shape_add_head(int figure) {
    // A figure outside 1..8 uses entry 0, giving an ellipse of zero radii at the origin instead of
    // reading past the table. The group still receives the number that was passed.
    const int f = figure >= 1 && figure <= 8 ? figure : 0;
    const float* h = figure_heads[f];
    Shape* s = shape_add_ellipse(figure, material_face, 0.92f, h[0], h[1], h[2], h[3], 0.0f);
    s->is_head = 1;
    // Heads get a wider soft edge than the default 3. The box made inside shape_add_ellipse is
    // then too small, hence the second update: for figure 1 the half-size grows from 118 + 5 = 123
    // to 118 + 11 = 129.
    s->edge = 9.0f;
    shape_update_bounds(s);
    return s;
}

// Turns model_rows into the shape list, one shape per row in row order. The creation function for
// the row's kind sets up geometry and defaults, then the row's own shading, extra values and edge
// are laid over them.
void build_photo_model() {
    // Makes a repeated call rebuild the same list. Without it a second build would need 156 slots
    // of the 120, and the last 36 shapes would go to the spare record.
    shape_list_clear();
    for (const Row& row : model_rows) {
        // Each Kind has a case below that sets this pointer, and the code after the switch uses it
        // unchecked, so a new Kind needs its own case.
        Shape* s = nullptr;
        const float* g = row.geometry;
        switch (row.kind) {
        case Row::ellipse:
            s = shape_add_ellipse(row.figure, row.material, row.tone, g[0], g[1], g[2], g[3], g[4]);
            break;
        case Row::polygon: s = shape_add_polygon(row.figure, row.material, row.tone, row.vertices, g); break;
        // Only the figure number is passed on; the row's geometry, material and tone are not read.
        case Row::head: s = shape_add_head(row.figure); break;
        }
        s->shade_depth = row.shade_depth;
        s->shade_width = row.shade_width;
        s->extra[0] = row.extra[0];
        s->extra[1] = row.extra[1];
        // Bounds depend on edge, so they are redone only when the row departs from the creator's
        // value. The exact float comparison works because 3, 4 and 9 are represented exactly. The
        // button ellipses, shapes 58 to 69, use 4: shape 58 with radius 13 gets half-size 19 and x
        // 1396..1434.
        if (s->edge != row.edge) {
            s->edge = row.edge;
            shape_update_bounds(s);
        }
    }
}

int shape_count() { return model.count; }
// Points at the fixed array, so the address stays the same across rebuilds while the contents
// change. Only the first shape_count() entries belong to the list.
const Shape* shape_list() { return model.shapes; }
// Resets the count, every slot and the spare record. Shape pointers obtained earlier still point
// into the array, but at zeroed slots that the next shapes will take over.
void shape_list_clear() { model = PhotoModelState{}; }
