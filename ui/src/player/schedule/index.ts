export * from './trackMidiSchedule';
export { articulationOfNote, createArticulationResolver, type ArticulationResolver } from './articulation';
export {
  buildTrackMidiSchedule,
  buildTrackMidiSchedules,
  generateScoreMidi,
  scheduleFromGeneration,
  type ScoreMidiGeneration,
  type TrackScheduleOptions,
  type TrackScheduleRequest,
} from './buildTrackMidiSchedule';
