import { roundTripShard } from './testing/corpusRoundTrip';

// The corpus is split over a few files so that they run side by side.
roundTripShard(2, 3);
